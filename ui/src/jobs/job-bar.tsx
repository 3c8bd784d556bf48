import { useEffect, useState } from 'preact/hooks';
import { listenEvent } from '../bridge';
import { call } from '../commands';
import { PathText } from '../frame/path-text';
import { Icon } from '../icons/icon';
import type { JobProgress } from '../records';
import { jobHeading, jobSummary, progressPercent } from './job-texts';

const ignore = () => {};

/** The running or last background job, in the sidebar: progress with a way
 *  to cancel, then what it did until the user closes it. */
export function JobBar() {
  const [job, setJob] = useState<JobProgress | null>(null);

  useEffect(() => {
    // An event that arrives before the first answer is newer than it.
    let heard = false;
    const stop = listenEvent('job-progress', (payload) => {
      heard = true;
      setJob(payload as JobProgress);
    });
    call('job_status').then((status) => {
      if (!heard) setJob(status);
    }, ignore);
    return stop;
  }, []);

  if (!job) return null;

  if (!job.finished) {
    const percent = progressPercent(job.done, job.total);
    return (
      <div class="job-bar running" role="status">
        <div class="job-line">
          <span class="job-text">
            <b>{jobHeading(job.kind)}…</b> <PathText text={job.text} />
          </span>
          <button type="button" class="button job-cancel" onClick={() => void call('job_cancel').catch(ignore)}>
            Cancel
          </button>
        </div>
        <div class="job-progress" role="progressbar" aria-valuemin={0} aria-valuemax={100} aria-valuenow={percent}>
          <span class="job-progress-fill" style={{ width: `${percent}%` }} />
        </div>
      </div>
    );
  }

  const dismiss = () => {
    setJob(null);
    void call('job_dismiss').catch(ignore);
  };
  return (
    <div class={job.error !== null ? 'job-bar finished failed' : 'job-bar finished'} role="status">
      <div class="job-line">
        <span class="job-summary">
          <PathText text={jobSummary(job)} />
        </span>
        <button type="button" class="icon-button small" title="Close" onClick={dismiss}>
          <Icon name="x" size={15} />
        </button>
      </div>
    </div>
  );
}

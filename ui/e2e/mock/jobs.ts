// The mock program's background jobs: the job commands answer as the
// program's do, the folder and file dialogs answer what a test chose, and
// a test drives a job's progress by hand (which also emits "job-progress").
import type { JobProgress } from '../../src/records';
import type { Handlers } from './handlers';

const busyText = 'Wait for the export, backup or import that is running to finish first.';

export interface JobControl {
  /** The registry: the running or last job, or null. */
  current: JobProgress | null;
  cancelRequested: boolean;
  /** What the next folder, save or open dialog answers: a path, or null
   *  for a cancelled dialog. */
  dialogAnswer: string | null;
  /** Replaces the job's state and emits it, as a job's progress does. */
  report(progress: Partial<JobProgress>): void;
}

export function jobHandlers(emit: (name: string, payload: unknown) => void): { handlers: Handlers; control: JobControl } {
  let chosenBackup: string | null = null;
  const control: JobControl = {
    current: null,
    cancelRequested: false,
    dialogAnswer: '/home/mara/Exports',
    report(progress) {
      const base = control.current ?? { kind: '', done: 0, total: 0, text: '', finished: false, error: null, result: null };
      control.current = { ...base, ...progress };
      emit('job-progress', { ...control.current });
    },
  };
  const start = (kind: string) => {
    if (control.current && !control.current.finished) throw busyText;
    control.current = { kind, done: 0, total: 0, text: '', finished: false, error: null, result: null };
    control.cancelRequested = false;
  };
  const handlers: Handlers = {
    job_status: () => (control.current ? { ...control.current } : null),
    job_dismiss: () => {
      if (control.current?.finished) control.current = null;
      return null;
    },
    job_cancel: () => {
      control.cancelRequested = true;
      return null;
    },
    export_mail: ({ folderIds }) => {
      if (folderIds.length === 0) throw 'Choose at least one folder to export';
      if (control.dialogAnswer === null) return false;
      start('export');
      return true;
    },
    import_mail: () => {
      if (control.dialogAnswer === null) return false;
      start('import');
      return true;
    },
    backup_create: ({ password }) => {
      if ([...password].length < 8) throw 'Choose a password of at least 8 characters.';
      if (control.dialogAnswer === null) return false;
      start('backup');
      return true;
    },
    backup_pick: () => {
      if (control.dialogAnswer !== null) chosenBackup = control.dialogAnswer;
      return control.dialogAnswer;
    },
    backup_restore: () => {
      if (chosenBackup === null) throw 'Choose the backup file first';
      start('restore');
      return null;
    },
  };
  return { handlers, control };
}

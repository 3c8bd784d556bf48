import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import { composeArgsFromQuery } from '../compose/compose-args';
import { Composer, type ComposerHandle } from '../compose/composer';
import type { ComposerEnd } from '../compose/use-composer';
import { LogoMark } from '../frame/logo';
import { Toast, useToast } from '../frame/toast';
import { WindowButtons } from '../frame/window-buttons';
import { windowOps } from '../shell/window';

/** The title a compose window shows for its subject. */
export function composeTitle(subject: string): string {
  return subject.trim() || 'New message';
}

/** The page of a compose window: its own title bar and one composer. */
export function ComposePage() {
  const args = useMemo(() => composeArgsFromQuery(window.location.search), []);
  const composer = useRef<ComposerHandle>(null);
  const closing = useRef(false);
  const [subject, setSubject] = useState('');
  const [sentWithWarning, setSentWithWarning] = useState(false);
  const { toast, showToast } = useToast(false);

  useEffect(() => windowOps.setTitle(`${composeTitle(subject)} - Tanglewick`), [subject]);

  useEffect(() => {
    const stopClose = windowOps.onCloseRequested(() => {
      if (closing.current || !composer.current?.isDirty()) return false;
      composer.current.requestClose();
      return true;
    });
    const stopDrop = windowOps.onFilesDropped((paths) => composer.current?.addFiles(paths));
    return () => {
      stopClose();
      stopDrop();
    };
  }, []);

  const onClosed = (end: ComposerEnd) => {
    closing.current = true;
    // A message that went out but whose copy could not be kept: the window
    // stays to say so, with nothing left to send.
    if (end.kind === 'sent' && end.warning) {
      setSentWithWarning(true);
      showToast(end.warning);
      return;
    }
    windowOps.destroy();
  };

  return (
    <div class="compose-window">
      <header class="window-bar">
        <div class="window-bar-title" data-drag-region>
          <LogoMark size={24} />
          <span>{composeTitle(subject)}</span>
        </div>
        <WindowButtons onClose={() => (closing.current ? windowOps.destroy() : composer.current?.requestClose())} />
      </header>
      <div class="window-content">
        {sentWithWarning ? (
          <div class="window-note">Your message was sent.</div>
        ) : (
          <Composer args={args} handle={composer} onClosed={onClosed} onSubject={setSubject} />
        )}
      </div>
      <Toast text={toast} />
    </div>
  );
}

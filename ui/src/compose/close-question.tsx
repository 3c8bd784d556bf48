import { DialogFoot } from '../frame/dialog-frame';
import { Icon } from '../icons/icon';

/** "Save this message as a draft?" before a composer with changes closes;
 *  `error` is only what its own "Save draft" ran into. */
export function CloseQuestion({ saving, error, onAnswer }: { saving: boolean; error: string; onAnswer: (choice: 'keep' | 'drop' | 'save') => void }) {
  return (
    <div class="dialog-overlay">
      <div class="dialog" role="dialog" aria-modal="true" aria-label="Save this message as a draft?">
        <header class="dialog-head">
          <h2>Save this message as a draft?</h2>
          <button type="button" class="icon-button" title="Close" onClick={() => onAnswer('keep')}>
            <Icon name="x" />
          </button>
        </header>
        <div class="dialog-body">
          <p class="dialog-text">It has changes that have not been saved.</p>
        </div>
        <DialogFoot error={error}>
          <button type="button" class="button" disabled={saving} onClick={() => onAnswer('keep')}>
            Keep writing
          </button>
          <button type="button" class="button danger" disabled={saving} onClick={() => onAnswer('drop')}>
            Don't save
          </button>
          <button type="button" class="button primary" disabled={saving} onClick={() => onAnswer('save')}>
            {saving ? 'Saving…' : 'Save draft'}
          </button>
        </DialogFoot>
      </div>
    </div>
  );
}

import { errorText } from '../bridge';
import { call } from '../commands';
import { formatSize } from '../format/size';
import { Icon } from '../icons/icon';
import type { Attachment } from '../records';

/** The message's attachments: a tile opens one, its "Save as…" saves it
 *  without opening. Failures go to `onError`. */
export function AttachmentTiles({ messageId, attachments, onError }: { messageId: number; attachments: Attachment[]; onError: (text: string) => void }) {
  if (attachments.length === 0) return null;
  const run = (cmd: 'open_attachment' | 'save_attachment', index: number) => {
    call(cmd, { id: messageId, index }).catch((e) => onError(errorText(e)));
  };
  return (
    <div class="attachment-tiles">
      {attachments.map((a) => (
        <div
          key={a.index}
          class="attachment-tile"
          role="button"
          tabIndex={0}
          title={`Open ${a.name}`}
          onClick={() => run('open_attachment', a.index)}
          onKeyDown={(e) => {
            if (e.key === 'Enter' || e.key === ' ') {
              e.preventDefault();
              run('open_attachment', a.index);
            }
          }}
        >
          <span class="attachment-icon">
            <Icon name={a.mime.startsWith('image/') ? 'image' : 'file'} />
          </span>
          <span class="attachment-text">
            <span class="attachment-name">{a.name}</span>
            <span class="attachment-size">{formatSize(a.size)}</span>
          </span>
          <button
            type="button"
            class="icon-button small"
            title="Save as…"
            onClick={(e) => {
              e.stopPropagation();
              run('save_attachment', a.index);
            }}
            onKeyDown={(e) => e.stopPropagation()}
          >
            <Icon name="download" />
          </button>
        </div>
      ))}
    </div>
  );
}

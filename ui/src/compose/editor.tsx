import type { Ref } from 'preact';
import { useImperativeHandle, useRef } from 'preact/hooks';
import { errorText } from '../bridge';
import { call } from '../commands';
import { Icon } from '../icons/icon';
import type { IconName } from '../icons/shapes';
import { inShell } from './shell-presence';

export interface EditorHandle {
  html: () => string;
  /** Puts `html` in and, with `focus`, the caret at the very start. */
  start: (html: string, focus: boolean) => void;
  /** The selection kept while a tool or pop-up has the focus. */
  saveSelection: () => void;
  restoreSelection: () => Range | null;
  /** Links the kept selection to `url`, or inserts `url` as a link at a caret. */
  insertLink: (url: string) => void;
  element: () => HTMLDivElement | null;
}

interface EditorProps {
  handle: Ref<EditorHandle>;
  onChange: () => void;
  /** Pictures are being added (from the dialog, a paste or a drop). */
  onPictureTry: () => void;
  onPictureError: (text: string) => void;
  onLinkButton: (button: HTMLElement) => void;
}

const sizes: [string, string][] = [
  ['Small', '2'],
  ['Normal', '3'],
  ['Large', '4'],
  ['Huge', '6'],
];

type Tool = { title: string; icon?: IconName; glyph?: string; command: string } | null;

const tools: Tool[] = [
  { title: 'Bold (Ctrl+B)', glyph: 'B', command: 'bold' },
  { title: 'Italic (Ctrl+I)', glyph: 'I', command: 'italic' },
  { title: 'Underline (Ctrl+U)', glyph: 'U', command: 'underline' },
  null,
  { title: 'Bulleted list', icon: 'list', command: 'insertUnorderedList' },
  { title: 'Numbered list', icon: 'listOl', command: 'insertOrderedList' },
  { title: 'Indent more', icon: 'indent', command: 'indent' },
  { title: 'Indent less', icon: 'outdent', command: 'outdent' },
];

/** Types `text` at the caret and leaves it selected. */
function selectInserted(text: string): void {
  document.execCommand('insertText', false, text);
  const sel = window.getSelection();
  if (!sel || sel.rangeCount === 0) return;
  const end = sel.getRangeAt(0);
  const range = document.createRange();
  if (end.endContainer.nodeType === Node.TEXT_NODE && end.endOffset >= text.length) {
    range.setStart(end.endContainer, end.endOffset - text.length);
  } else {
    for (let i = 0; i < text.length; i++) sel.modify('extend', 'backward', 'character');
    return;
  }
  range.setEnd(end.endContainer, end.endOffset);
  sel.removeAllRanges();
  sel.addRange(range);
}

function readAsDataUrl(file: File): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.onerror = () => reject(reader.error?.message ?? 'That picture could not be read');
    reader.readAsDataURL(file);
  });
}

/** The rich-text editor with its tool row. Formatting is written as tags,
 *  and new paragraphs as `div` elements. */
export function Editor({ handle, onChange, onPictureTry, onPictureError, onLinkButton }: EditorProps) {
  const area = useRef<HTMLDivElement>(null);
  const kept = useRef<Range | null>(null);

  const keepSelection = () => {
    const sel = window.getSelection();
    if (sel && sel.rangeCount > 0 && area.current?.contains(sel.getRangeAt(0).commonAncestorContainer)) kept.current = sel.getRangeAt(0).cloneRange();
  };
  const restoreSelection = (): Range | null => {
    area.current?.focus();
    const range = kept.current;
    if (range) {
      const sel = window.getSelection();
      sel?.removeAllRanges();
      sel?.addRange(range);
    }
    return range;
  };

  const exec = (command: string, value?: string) => {
    area.current?.focus();
    document.execCommand('styleWithCSS', false, 'false');
    document.execCommand(command, false, value);
    onChange();
  };

  useImperativeHandle(handle, () => ({
    html: () => area.current?.innerHTML ?? '',
    start: (html, focus) => {
      const el = area.current!;
      el.innerHTML = html;
      document.execCommand('styleWithCSS', false, 'false');
      document.execCommand('defaultParagraphSeparator', false, 'div');
      if (focus) {
        el.focus();
        const range = document.createRange();
        range.setStart(el, 0);
        range.collapse(true);
        const sel = window.getSelection();
        sel?.removeAllRanges();
        sel?.addRange(range);
        el.scrollTop = 0;
      }
    },
    saveSelection: keepSelection,
    restoreSelection,
    insertLink: (url) => {
      const range = restoreSelection();
      document.execCommand('styleWithCSS', false, 'false');
      const href = url.replace(/"/g, '%22');
      // At a caret the address becomes the link's text. Inserting it as
      // markup would make the web view copy the surrounding font into a
      // style attribute, so the text goes in first and is then linked.
      if (!range || range.collapsed) selectInserted(url);
      document.execCommand('createLink', false, href);
      window.getSelection()?.collapseToEnd();
      onChange();
    },
    element: () => area.current,
  }));

  const insertPictures = async (files: File[]) => {
    onPictureTry();
    for (const file of files) {
      try {
        exec('insertImage', await readAsDataUrl(file));
      } catch (e) {
        onPictureError(errorText(e));
      }
    }
  };

  const pictureFiles = (list: FileList | null | undefined): File[] => [...(list ?? [])].filter((f) => f.type.startsWith('image/'));

  const pickPicture = () => {
    keepSelection();
    onPictureTry();
    call('pick_image').then(
      (url) => {
        if (!url) return;
        restoreSelection();
        exec('insertImage', url);
      },
      (e) => onPictureError(errorText(e)),
    );
  };

  // A tool keeps the editor's selection: pressing it does not take the focus.
  const holdFocus = (e: MouseEvent) => e.preventDefault();

  return (
    <div class="editor">
      <div class="editor-tools" role="toolbar">
        <select
          class="size-select"
          title="Text size"
          value="3"
          onMouseDown={keepSelection}
          onChange={(e) => {
            const value = (e.currentTarget as HTMLSelectElement).value;
            restoreSelection();
            exec('fontSize', value);
          }}
        >
          {sizes.map(([label, value]) => (
            <option key={value} value={value}>
              {label}
            </option>
          ))}
        </select>
        {tools.map((t, i) =>
          t === null ? (
            <span key={i} class="tool-gap" />
          ) : (
            <button key={t.command} type="button" class="icon-button small" title={t.title} onMouseDown={holdFocus} onClick={() => exec(t.command)}>
              {t.icon ? <Icon name={t.icon} size={18} /> : <span class={`glyph glyph-${t.command}`}>{t.glyph}</span>}
            </button>
          ),
        )}
        <span class="tool-gap" />
        <button
          type="button"
          class="icon-button small"
          title="Insert link"
          onMouseDown={holdFocus}
          onClick={(e) => {
            keepSelection();
            onLinkButton(e.currentTarget);
          }}
        >
          <Icon name="link" size={18} />
        </button>
        {inShell() && (
          <button type="button" class="icon-button small" title="Insert picture into the message" onMouseDown={holdFocus} onClick={pickPicture}>
            <Icon name="image" size={18} />
          </button>
        )}
        <button type="button" class="icon-button small" title="Remove formatting" onMouseDown={holdFocus} onClick={() => exec('removeFormat')}>
          <Icon name="eraser" size={18} />
        </button>
      </div>
      <div
        ref={area}
        class="editor-area selectable"
        contentEditable
        spellcheck
        role="textbox"
        aria-multiline="true"
        aria-label="Message"
        onInput={onChange}
        onBlur={keepSelection}
        onClick={(e) => {
          if ((e.target as Element).closest('a')) e.preventDefault();
        }}
        onPaste={(e) => {
          const files = pictureFiles(e.clipboardData?.files);
          if (files.length === 0) return;
          e.preventDefault();
          void insertPictures(files);
        }}
        onDrop={(e) => {
          const files = pictureFiles(e.dataTransfer?.files);
          if (files.length === 0) return;
          e.preventDefault();
          void insertPictures(files);
        }}
      />
    </div>
  );
}

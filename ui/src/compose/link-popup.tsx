import { useLayoutEffect, useRef, useState } from 'preact/hooks';
import { linkChoice } from './link-text';

interface LinkPopupProps {
  x: number;
  y: number;
  onAdd: (url: string) => void;
  onClose: () => void;
}

/** The pop-up of "Insert link": a web or mail address to link. */
export function LinkPopup({ x, y, onAdd, onClose }: LinkPopupProps) {
  const [text, setText] = useState('https://');
  const [error, setError] = useState('');
  const input = useRef<HTMLInputElement>(null);
  // Focused in the commit that draws it: keys typed the moment it appears land in it.
  useLayoutEffect(() => {
    input.current?.focus();
    input.current?.select();
  }, []);
  const add = () => {
    const choice = linkChoice(text);
    if (choice.kind === 'refused') setError(choice.text);
    else if (choice.kind === 'nothing') onClose();
    else onAdd(choice.url);
  };
  return (
    <div class="link-popup" style={{ left: `${x}px`, top: `${y}px` }} onMouseDown={(e) => e.stopPropagation()}>
      <div class="link-popup-row">
        <input
          ref={input}
          class="compose-input link-input"
          value={text}
          spellcheck={false}
          aria-label="Link address"
          onInput={(e) => {
            setText(e.currentTarget.value);
            setError('');
          }}
          onKeyDown={(e) => {
            if (e.key === 'Enter') {
              e.preventDefault();
              add();
            }
          }}
        />
        <button type="button" class="button primary" onClick={add}>
          Add link
        </button>
      </div>
      {error && <p class="link-popup-error">{error}</p>}
    </div>
  );
}

/** Where the pop-up opens: 6 px below the button, kept 400 px from the
 *  window's right edge. */
export function linkPopupAt(button: HTMLElement): { x: number; y: number } {
  const r = button.getBoundingClientRect();
  return { x: Math.max(0, Math.min(r.left, window.innerWidth - 400)), y: r.bottom + 6 };
}

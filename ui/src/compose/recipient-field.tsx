import { useEffect, useRef, useState } from 'preact/hooks';
import { call } from '../commands';
import type { Address } from '../records';
import { currentEntry, takeSuggestion, wantsSuggestions } from './recipients';

interface RecipientFieldProps {
  label: string;
  value: string;
  focus?: boolean;
  onChange: (text: string) => void;
  children?: preact.ComponentChildren;
}

/** A recipient input that suggests known addresses for the entry being
 *  typed (the text after the last comma or semicolon). */
export function RecipientField({ label, value, focus = false, onChange, children }: RecipientFieldProps) {
  const input = useRef<HTMLInputElement>(null);
  const [list, setList] = useState<Address[]>([]);
  const [highlight, setHighlight] = useState(0);
  const asked = useRef(0);
  const closeTimer = useRef<ReturnType<typeof setTimeout> | null>(null);

  useEffect(() => {
    if (focus) input.current?.focus();
  }, [focus]);
  useEffect(() => () => {
    if (closeTimer.current) clearTimeout(closeTimer.current);
  }, []);

  const close = () => {
    asked.current++;
    setList([]);
  };

  const changed = (text: string) => {
    onChange(text);
    const entry = currentEntry(text);
    if (!wantsSuggestions(entry)) {
      close();
      return;
    }
    const mine = ++asked.current;
    call('suggest_contacts', { q: entry }).then(
      (found) => {
        if (asked.current !== mine) return;
        setList(found);
        setHighlight(0);
      },
      () => {
        if (asked.current === mine) setList([]);
      },
    );
  };

  const take = (a: Address) => {
    onChange(takeSuggestion(value, a));
    close();
    input.current?.focus();
  };

  const onKeyDown = (e: KeyboardEvent) => {
    if (list.length === 0) return;
    if (e.key === 'ArrowDown') setHighlight((h) => Math.min(list.length - 1, h + 1));
    else if (e.key === 'ArrowUp') setHighlight((h) => Math.max(0, h - 1));
    else if (e.key === 'Enter' || e.key === 'Tab') take(list[highlight]!);
    else if (e.key === 'Escape') close();
    else return;
    e.preventDefault();
    e.stopPropagation();
  };

  return (
    <div class="compose-row recipient-row">
      <label class="compose-label">
        <span>{label}</span>
        <input
          ref={input}
          class="compose-input"
          value={value}
          autoComplete="off"
          spellcheck={false}
          onInput={(e) => changed(e.currentTarget.value)}
          onKeyDown={onKeyDown}
          onFocus={() => closeTimer.current && clearTimeout(closeTimer.current)}
          onBlur={() => {
            closeTimer.current = setTimeout(close, 150);
          }}
        />
      </label>
      {children}
      {list.length > 0 && (
        <ul class="suggestions" role="listbox">
          {list.map((a, i) => (
            <li
              key={`${a.addr}-${i}`}
              role="option"
              aria-selected={i === highlight}
              class={i === highlight ? 'suggestion highlighted' : 'suggestion'}
              onMouseDown={(e) => {
                e.preventDefault();
                take(a);
              }}
            >
              <span class="suggestion-name">{a.name || a.addr}</span>
              {a.name && a.name !== a.addr && <span class="suggestion-addr">{a.addr}</span>}
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}

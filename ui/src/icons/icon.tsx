import type { JSX } from 'preact';
import { iconShapes, type IconName } from './shapes';

function element(shape: string, key: number): JSX.Element {
  if (shape.startsWith('M')) return <path key={key} d={shape} />;
  const [kind, ...numbers] = shape.split(' ');
  const [a = 0, b = 0, c = 0, d = 0] = numbers.map(Number);
  if (kind === 'c') return <circle key={key} cx={a} cy={b} r={c} />;
  if (kind === 'd') return <circle key={key} cx={a} cy={b} r={1.1} fill="currentColor" stroke="none" />;
  return <rect key={key} x={a} y={b} width={c} height={d} rx={1.5} />;
}

interface IconProps {
  name: IconName;
  size?: number;
  /** Filled with the current colour (a set star). */
  filled?: boolean;
  class?: string;
}

/** One of the named line icons, drawn in the current text colour. */
export function Icon({ name, size = 18, filled = false, class: className }: IconProps) {
  return (
    <svg
      class={className ? `icon ${className}` : 'icon'}
      viewBox="0 0 24 24"
      width={size}
      height={size}
      fill={filled ? 'currentColor' : 'none'}
      stroke="currentColor"
      stroke-width={1.7}
      stroke-linecap="round"
      stroke-linejoin="round"
      aria-hidden="true"
    >
      {iconShapes[name].map(element)}
    </svg>
  );
}

export type { IconName };

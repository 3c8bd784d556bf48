const heights = [9, 13, 18, 23];

/** Four rising bars: accent-coloured and pulsing one after another while
 *  active; grey with the first three green while at rest. */
export function ActivityBars({ active, title }: { active: boolean; title?: string }) {
  return (
    <span class={active ? 'activity-bars active' : 'activity-bars'} title={title} aria-hidden={title ? undefined : 'true'}>
      {heights.map((h, i) => (
        <span key={h} class="activity-bar" style={{ height: `${h}px`, animationDelay: `${i * 0.12}s` }} />
      ))}
    </span>
  );
}

import markUrl from '../assets/logo-mark.svg';

/** The square mark. */
export function LogoMark({ size = 24, class: className }: { size?: number; class?: string }) {
  return (
    <img
      class={className ? `logo-mark ${className}` : 'logo-mark'}
      src={markUrl}
      width={size}
      height={size}
      alt=""
      draggable={false}
    />
  );
}

/** The wide logo: the mark and the product's name in its own type. */
export function LogoWide({ size = 30, remote = false }: { size?: number; remote?: boolean }) {
  return (
    <span class="logo-wide">
      <LogoMark size={size} />
      <span class="logo-words">
        <span class="logo-name">Tanglewick</span>
        {remote && <span class="product-remote">REMOTE</span>}
      </span>
    </span>
  );
}

import type { Ref } from 'preact';
import { viewerBuild } from '../flavour';
import { LogoWide } from '../frame/logo';
import { WindowButtons } from '../frame/window-buttons';
import { Icon, type IconName } from '../icons/icon';
import type { Layout } from '../list/splitter';

interface TopBarProps {
  hasTargets: boolean;
  /** Any target is unread: the read button marks them read. */
  anyUnread: boolean;
  searchText: string;
  searchBox: Ref<HTMLInputElement>;
  layout: Layout;
  onCompose: () => void;
  onArchive: () => void;
  onDelete: () => void;
  onMove: () => void;
  onMarkRead: (seen: boolean) => void;
  onSearch: (text: string) => void;
  onLayout: (layout: Layout) => void;
}

const layoutChoices: [Layout, IconName, string][] = [
  ['side', 'cols', 'Message beside the list'],
  ['stack', 'rows', 'Message below the list'],
];

function Tool({ icon, title, disabled, onClick }: { icon: IconName; title: string; disabled: boolean; onClick: () => void }) {
  return (
    <button type="button" class="tool" title={title} aria-label={title} disabled={disabled} onClick={onClick}>
      <Icon name={icon} size={19} />
    </button>
  );
}

/** The main window's title bar with the mail tools and the search box. */
export function TopBar(props: TopBarProps) {
  const { hasTargets, anyUnread, searchText, layout } = props;
  return (
    <header class="top-bar">
      <div class="top-logo" data-drag-region>
        <LogoWide remote={viewerBuild} />
      </div>
      <button type="button" class="compose-button" title="New message (Ctrl+N)" onClick={props.onCompose}>
        <Icon name="edit" size={17} />
        <span>New</span>
      </button>
      <span class="tool-separator" />
      <Tool icon="archive" title="Archive" disabled={!hasTargets} onClick={props.onArchive} />
      <Tool icon="trash" title="Delete (Del)" disabled={!hasTargets} onClick={props.onDelete} />
      <Tool icon="folder" title="Move to folder" disabled={!hasTargets} onClick={props.onMove} />
      <Tool
        icon={anyUnread || !hasTargets ? 'mailOpen' : 'mail'}
        title={anyUnread || !hasTargets ? 'Mark as read' : 'Mark as unread'}
        disabled={!hasTargets}
        onClick={() => props.onMarkRead(anyUnread)}
      />
      <span class="tool-separator" />
      <div class="drag-fill" data-drag-region />
      <label class="search-box">
        <Icon name="search" size={17} />
        <input
          ref={props.searchBox}
          type="text"
          placeholder="Search mail"
          spellcheck={false}
          value={searchText}
          onInput={(e) => props.onSearch(e.currentTarget.value)}
        />
        {searchText === '' ? (
          <kbd class="search-hint">Ctrl+K</kbd>
        ) : (
          <button type="button" class="icon-button small" title="Clear search (Esc)" onClick={() => props.onSearch('')}>
            <Icon name="x" size={15} />
          </button>
        )}
      </label>
      <div class="layout-switch" role="group">
        {layoutChoices.map(([choice, icon, title]) => (
          <button
            key={choice}
            type="button"
            class={layout === choice ? 'on' : ''}
            title={title}
            aria-pressed={layout === choice}
            onClick={() => props.onLayout(choice)}
          >
            <Icon name={icon} size={17} />
          </button>
        ))}
      </div>
      <div class="drag-fill small" data-drag-region />
      <WindowButtons />
    </header>
  );
}

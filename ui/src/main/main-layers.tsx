// What stands over the main view: its menu, its one dialog, the export
// dialog and the recovery key over that, and the toast.
import { ConfirmDialog } from '../frame/confirm-dialog';
import { ContextMenu } from '../frame/context-menu';
import { PromptDialog } from '../frame/prompt-dialog';
import { Toast } from '../frame/toast';
import { ExportDialog } from '../jobs/export-dialog';
import { RecoveryKeyDialog } from '../recovery/recovery-key-dialog';
import { SettingsDialog } from '../settings/settings-dialog';
import { MoveDialog } from './move-dialog';
import type { PageAction, PageState } from './page-state';

interface MainLayersProps {
  state: PageState;
  dispatch: (action: PageAction) => void;
  toast: string | null;
  onMove: (ids: number[], folderId: number) => void;
  onAccountsChanged: () => void;
  onSetting: (key: string, value: string) => void;
}

export function MainLayers({ state: s, dispatch, toast, onMove, onAccountsChanged, onSetting }: MainLayersProps) {
  const { menu, dialog } = s;
  const closeDialog = () => dispatch({ type: 'dialogClosed' });
  return (
    <>
      {menu && <ContextMenu x={menu.x} y={menu.y} items={menu.items} onClose={() => dispatch({ type: 'menuClosed' })} />}
      {dialog?.kind === 'confirm' && <ConfirmDialog {...dialog.request} danger onClose={closeDialog} />}
      {dialog?.kind === 'prompt' && <PromptDialog {...dialog.request} onClose={closeDialog} />}
      {dialog?.kind === 'move' && (
        <MoveDialog
          accounts={s.accounts}
          folders={s.folders}
          accountId={dialog.accountId}
          onMove={(folderId) => onMove(dialog.ids, folderId)}
          onClose={closeDialog}
        />
      )}
      {dialog?.kind === 'settings' && (
        <SettingsDialog
          accounts={s.accounts}
          folders={s.folders}
          settings={s.settings}
          add={dialog.add}
          onClose={closeDialog}
          onAccountsChanged={onAccountsChanged}
          onSetting={onSetting}
        />
      )}
      {s.exportIds !== null && (
        <ExportDialog accounts={s.accounts} folders={s.folders} folderIds={s.exportIds} onClose={() => dispatch({ type: 'exportClosed' })} />
      )}
      {s.recoveryCode !== null && (
        <RecoveryKeyDialog
          code={s.recoveryCode}
          firstTime
          onClose={() => dispatch({ type: 'recoveryKeyClosed' })}
          onSaved={() => dispatch({ type: 'recoveryKeyClosed' })}
        />
      )}
      <Toast text={toast} />
    </>
  );
}

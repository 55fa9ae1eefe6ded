// What a pane does with an item dropped on it: ask about an existing destination, then move
// within its own file system or hand a copy or move across to the explorer.
import { errorText } from '../bridge';
import type { ModalAction } from '../shell/Modal';
import type { DragItem } from './dragManager';
import type { DropAction } from './crossPaneDrop';
import type { PaneFs } from './paneFs';
import { DRIVES, invalidNameText, joinPanePath, rowRefusal, type PaneMode } from './paneModel';

export interface PaneDropContext {
  fs: Pick<PaneFs, 'mode' | 'exists' | 'rename'>;
  reload: () => void;
  message: (title: string, text: string) => void;
  choice: (title: string, text: string, buttons: ModalAction[]) => void;
  closeDialog: () => void;
  onDropFile: (item: DragItem, targetPath: string, targetMode: PaneMode, action: DropAction) => void;
}

export async function handlePaneDrop(ctx: PaneDropContext, item: DragItem, targetPath: string): Promise<void> {
  const { fs } = ctx;
  if (fs.mode === 'local' && targetPath === DRIVES) {
    ctx.message('Error', 'Cannot drop into Drives view.');
    return;
  }
  // The item's name becomes part of the destination, and the folder's path names it.
  const refusal = rowRefusal(item, item.mode) ?? invalidNameText({ name: targetPath, path: targetPath });
  if (refusal !== null) {
    ctx.message('Error', refusal);
    return;
  }
  const crossPane = item.mode !== fs.mode;
  const destination = joinPanePath(targetPath, item.name);
  // A local and a remote path are often the same text; only within one pane is it the item.
  const ownPath = !crossPane && destination === item.path;
  const exists = await fs.exists(destination);

  const button = (label: string, className: string, act: () => void): ModalAction => ({
    label,
    className,
    onClick: () => {
      ctx.closeDialog();
      act();
    },
  });

  const drop = () => {
    if (crossPane) {
      const hand = (action: DropAction) => () => ctx.onDropFile(item, targetPath, fs.mode, action);
      ctx.choice('Drop Item', `How would you like to drop ${item.name} to ${targetPath}?`, [
        button('Copy', 'primary', hand('copy')),
        button('Move', 'primary', hand('move')),
        button('Cancel', 'secondary', () => {}),
      ]);
      return;
    }
    if (ownPath) return;
    ctx.choice('Drop Item', `Move or Copy ${item.name} to ${targetPath}?`, [
      button('Move', 'primary', () => {
        fs.rename(item.path, destination).then(
          () => ctx.reload(),
          (e) => ctx.message('Error', `Move failed: ${errorText(e)}`),
        );
      }),
      button('Copy', 'primary', () => ctx.message('Note', 'Same-pane copy not yet implemented in backend.')),
      button('Cancel', 'secondary', () => {}),
    ]);
  };

  if (exists && !ownPath) {
    // A folder transfer never overwrites: an upload fails on an existing folder and a
    // download merges into it.
    if (crossPane && item.isDir) {
      ctx.message('Conflict', `An item with the name "${item.name}" already exists.`);
      return;
    }
    ctx.choice(
      'Overwrite Confirmation',
      `An item named "${item.name}" already exists in the destination. Do you want to overwrite it?`,
      [button('Overwrite', 'danger', drop), button('Cancel', 'secondary', () => {})],
    );
    return;
  }
  drop();
}

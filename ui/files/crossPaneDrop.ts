// A drop from one pane on the other: a download into the local pane or an upload into the
// remote one, and for a move the deletion of the source once the copy is known to be there.
import { errorText } from '../bridge';
import { askConfirm, showAlert } from '../shell/dialogs';
import type { DragItem } from './dragManager';
import { localFs, mainRemoteFs, type RemoteFs } from './paneFs';
import { DRIVES, joinPanePath, rowRefusal, type PaneMode } from './paneModel';

export type DropAction = 'copy' | 'move';

// The panes whose listings a finished drop has changed.
export interface PaneSides {
  local: boolean;
  remote: boolean;
}

const UNCHANGED: PaneSides = { local: false, remote: false };

export function isUploadRefusal(text: string): boolean {
  return text.includes('permission') || text.includes('Permission') || text.includes('SFTP(3)');
}

// Answers whether the source is gone.
async function deleteSource(remove: () => Promise<unknown>): Promise<boolean> {
  try {
    await remove();
    return true;
  } catch (e) {
    const text = errorText(e);
    console.error('Move: source deletion failed:', text);
    await showAlert(`Move: source deletion failed: ${text}`);
    return false;
  }
}

async function download(remote: RemoteFs, item: DragItem, destination: string, action: DropAction): Promise<PaneSides> {
  try {
    await remote.download(item.path, destination);
  } catch (e) {
    // The transfers panel shows the failure from the native progress event.
    console.error('Download failed:', errorText(e));
    return UNCHANGED;
  }
  if (action !== 'move') return { local: true, remote: false };
  return { local: true, remote: await deleteSource(() => remote.remove(item.path, item.isDir ?? false)) };
}

async function upload(remote: RemoteFs, item: DragItem, destination: string, action: DropAction): Promise<PaneSides> {
  let throughSudo = false;
  try {
    await remote.upload(item.path, destination);
  } catch (e) {
    const text = errorText(e);
    if (!isUploadRefusal(text)) {
      console.error('Upload failed:', text);
      await showAlert(`Upload failed: ${text}`);
      return UNCHANGED;
    }
    const retry = await askConfirm(
      `Permission denied uploading to ${destination}.\n\nRetry with sudo (requires passwordless sudo on the server)?`,
    );
    if (!retry) return UNCHANGED;
    try {
      await remote.sudo.upload(item.path, destination);
    } catch (e2) {
      const text2 = errorText(e2);
      console.error('Sudo upload failed:', text2);
      await showAlert(`Sudo upload also failed: ${text2}`);
      return UNCHANGED;
    }
    throughSudo = true;
  }
  if (action !== 'move') return { local: false, remote: true };
  // The host's sudo may have refused the final move without telling: the source goes
  // only when the destination is really there.
  if (throughSudo && !(await remote.exists(destination))) {
    await showAlert(`Sudo upload did not take effect: ${destination}`);
    return { local: false, remote: true };
  }
  return { local: await deleteSource(() => localFs.remove(item.path, item.isDir ?? false)), remote: true };
}

// Resolves, once the drop is over, with the panes to list again.
export async function crossPaneDrop(
  item: DragItem,
  targetPath: string,
  targetMode: PaneMode,
  action: DropAction = 'copy',
  remote: RemoteFs = mainRemoteFs,
): Promise<PaneSides> {
  // The item's name is joined to the target folder: a host's "../x" would land outside it.
  const refusal = rowRefusal(item, item.mode);
  if (refusal !== null) {
    console.error(refusal);
    await showAlert(refusal);
    return UNCHANGED;
  }
  if (item.mode === 'sftp' && targetMode === 'local') {
    if (targetPath === DRIVES) {
      console.error('Cannot drop into Drives view.');
      return UNCHANGED;
    }
    return download(remote, item, joinPanePath(targetPath, item.name), action);
  }
  if (item.mode === 'local' && targetMode === 'sftp') return upload(remote, item, joinPanePath(targetPath, item.name), action);
  return UNCHANGED;
}

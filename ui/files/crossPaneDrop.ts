// A drop from one pane on the other: a download into the local pane or an upload into the
// remote one, and for a move the deletion of the source once the copy is known to be there.
import { callCommand, errorText, type CommandArgs } from '../bridge';
import { askConfirm, showAlert } from '../shell/dialogs';
import { MAIN_SESSION_ID } from '../shell/session';
import type { DragItem } from './dragManager';
import { DRIVES, joinPanePath, rowRefusal, type PaneMode } from './paneModel';

export type DropAction = 'copy' | 'move';

export interface PaneRefreshers {
  local: () => void;
  remote: () => void;
}

const sessionId = MAIN_SESSION_ID;

export function isUploadRefusal(text: string): boolean {
  return text.includes('permission') || text.includes('Permission') || text.includes('SFTP(3)');
}

async function deleteSource<K extends 'sftp_delete' | 'local_delete'>(command: K, args: CommandArgs<K>, refresh: () => void) {
  try {
    await callCommand(command, args);
    refresh();
  } catch (e) {
    const text = errorText(e);
    console.error('Move: source deletion failed:', text);
    await showAlert(`Move: source deletion failed: ${text}`);
  }
}

async function download(item: DragItem, destination: string, action: DropAction, refresh: PaneRefreshers) {
  try {
    await callCommand('sftp_download', { sessionId, remotePath: item.path, localPath: destination });
  } catch (e) {
    // The transfers panel shows the failure from the native progress event.
    console.error('Download failed:', errorText(e));
    return;
  }
  refresh.local();
  if (action === 'move')
    await deleteSource('sftp_delete', { sessionId, path: item.path, isDir: item.isDir ?? false }, refresh.remote);
}

async function upload(item: DragItem, destination: string, action: DropAction, refresh: PaneRefreshers) {
  const args = { sessionId, localPath: item.path, remotePath: destination };
  try {
    await callCommand('sftp_upload', args);
  } catch (e) {
    const text = errorText(e);
    if (!isUploadRefusal(text)) {
      console.error('Upload failed:', text);
      await showAlert(`Upload failed: ${text}`);
      return;
    }
    const retry = await askConfirm(
      `Permission denied uploading to ${destination}.\n\nRetry with sudo (requires passwordless sudo on the server)?`,
    );
    if (!retry) return;
    try {
      await callCommand('sftp_upload_sudo', args);
    } catch (e2) {
      const text2 = errorText(e2);
      console.error('Sudo upload failed:', text2);
      await showAlert(`Sudo upload also failed: ${text2}`);
      return;
    }
    refresh.remote();
    if (action !== 'move') return;
    // The host's sudo may have refused the final move without telling: the source goes
    // only when the destination is really there.
    const landed = await callCommand('check_path_exists', { sessionId, mode: 'sftp', path: destination }).catch(
      () => false,
    );
    if (landed !== true) {
      await showAlert(`Sudo upload did not take effect: ${destination}`);
      return;
    }
    await deleteSource('local_delete', { path: item.path, isDir: item.isDir ?? false }, refresh.local);
    return;
  }
  refresh.remote();
  if (action === 'move') await deleteSource('local_delete', { path: item.path, isDir: item.isDir ?? false }, refresh.local);
}

export async function crossPaneDrop(
  item: DragItem,
  targetPath: string,
  targetMode: PaneMode,
  action: DropAction = 'copy',
  refresh: PaneRefreshers,
): Promise<void> {
  // The item's name is joined to the target folder: a host's "../x" would land outside it.
  const refusal = rowRefusal(item, item.mode);
  if (refusal !== null) {
    console.error(refusal);
    await showAlert(refusal);
    return;
  }
  if (item.mode === 'sftp' && targetMode === 'local') {
    if (targetPath === DRIVES) {
      console.error('Cannot drop into Drives view.');
      return;
    }
    await download(item, joinPanePath(targetPath, item.name), action, refresh);
  } else if (item.mode === 'local' && targetMode === 'sftp') {
    await upload(item, joinPanePath(targetPath, item.name), action, refresh);
  }
}

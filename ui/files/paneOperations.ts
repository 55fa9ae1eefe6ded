// What a pane does to its rows and its folder: open, create, rename, delete, compress,
// extract and download, each asking through the pane's dialog and listing the folder again.
import type { KeyboardEvent } from 'react';
import { errorText, type FileEntry } from '../bridge';
import { openFileDialog } from '../shell/fileDialog';
import { localFs, type PaneFs, type RemoteFs } from './paneFs';
import { DRIVES, goUpPath, joinPanePath, rowRefusal } from './paneModel';
import type { PaneDialog } from './usePaneDialog';

export interface PaneOperationsContext {
  fs: PaneFs;
  dialog: PaneDialog;
  // The folder shown now, read when an answer arrives.
  folder: () => string;
  navigate: (path: string) => void;
  reload: () => void;
  // A row that is gone: it is no longer the selection.
  forget: (entry: FileEntry) => void;
  onOpenFile?: (file: FileEntry, mode: PaneFs['mode']) => void;
}

export type PaneOperations = ReturnType<typeof paneOperations>;

export function paneOperations(ctx: PaneOperationsContext) {
  const { fs, dialog, reload } = ctx;
  const { message } = dialog;
  const conflict = (name: string) => message('Conflict', `An item with the name "${name}" already exists.`);

  // Tells why a row may not be acted on, and answers true then.
  const refused = (entry: FileEntry) => {
    const text = rowRefusal(entry, fs.mode);
    if (text !== null) message('Error', text);
    return text !== null;
  };

  const goUp = () => {
    const up = goUpPath(ctx.folder(), fs.mode);
    if (up !== null) ctx.navigate(up);
  };

  const openEntry = async (entry: FileEntry) => {
    if (refused(entry)) return;
    if (entry.is_dir) return ctx.navigate(entry.path);
    // A link to a folder is listed as a file: if it lists, it is entered, not edited.
    try {
      await fs.list(entry.path);
      ctx.navigate(entry.path);
    } catch {
      ctx.onOpenFile?.(entry, fs.mode);
    }
  };

  const create = (kind: 'folder' | 'file') =>
    dialog.prompt(`New ${kind}`, '', async (answer) => {
      if (answer === '') return;
      const folder = ctx.folder();
      if (folder === DRIVES) return message('Error', 'Cannot create files in Drive view.');
      const target = joinPanePath(folder, answer);
      if (kind === 'file' && (await fs.exists(target))) return conflict(answer);
      try {
        await (kind === 'folder' ? fs.createDir(target) : fs.createFile(target));
        reload();
      } catch (e) {
        message('Error', `Failed to create ${kind}: ${errorText(e)}`);
      }
    });

  const rename = (entry: FileEntry) =>
    refused(entry) ||
    dialog.prompt('Rename Item', entry.name, async (answer) => {
      if (answer === '' || answer === entry.name) return;
      const target = joinPanePath(ctx.folder(), answer);
      if (await fs.exists(target)) return conflict(answer);
      try {
        await fs.rename(entry.path, target);
        reload();
      } catch (e) {
        message('Error', `Rename failed: ${errorText(e)}`);
      }
    });

  const remove = (entry: FileEntry) => refused(entry) || confirmRemove(ctx, entry);

  const zip = async (entry: FileEntry) => {
    if (refused(entry)) return;
    const name = `${entry.name}.zip`;
    const target = joinPanePath(ctx.folder(), name);
    // Zipping onto an existing archive would replace it here and merge into it on the host.
    if (await fs.exists(target)) return conflict(name);
    try {
      await fs.zip(entry.path, target);
      message('Success', 'Compression started/finished.');
      reload();
    } catch (e) {
      message('Error', `Zip failed: ${errorText(e)}`);
    }
  };

  const unzip = async (entry: FileEntry) => {
    if (refused(entry)) return;
    try {
      await fs.unzip(entry.path, ctx.folder());
      message('Success', 'Extraction started/finished.');
      reload();
    } catch (e) {
      message('Error', `Unzip failed: ${errorText(e)}`);
    }
  };

  const download = async (entry: FileEntry) => {
    if (fs.mode === 'sftp' && !refused(entry)) await downloadEntry(ctx, fs, entry);
  };

  return { refused, goUp, openEntry, create, rename, remove, zip, unzip, download };
}

// Asks, then deletes; a host that refuses is offered the delete through sudo.
function confirmRemove(ctx: PaneOperationsContext, entry: FileEntry) {
  const { fs, dialog } = ctx;
  const { message } = dialog;
  const deleted = () => {
    ctx.forget(entry);
    ctx.reload();
  };
  dialog.confirm('Delete Item', `Are you sure you want to delete ${entry.name}?`, async () => {
    try {
      await fs.remove(entry.path, entry.is_dir);
      deleted();
    } catch (e) {
      const text = errorText(e);
      const sudo = fs.sudo;
      if (!sudo) return message('Error', `Delete failed: ${text}`);
      dialog.confirm(
        'Permission Denied',
        `Delete failed: ${text}\n\nRetry with sudo (requires passwordless sudo on the server)?`,
        async () => {
          try {
            await sudo.remove(entry.path, entry.is_dir);
            deleted();
          } catch (e2) {
            message('Sudo Error', `Sudo delete failed: ${errorText(e2)}`);
          }
        },
        'Retry with Sudo',
      );
    }
  });
}

// A host's file or folder copied into a folder of this machine chosen in the native dialog.
async function downloadEntry({ dialog }: PaneOperationsContext, remote: RemoteFs, entry: FileEntry) {
  const { message } = dialog;
  let folder: string | null;
  try {
    folder = await openFileDialog({ directory: true, multiple: false, title: `Select download destination for ${entry.name}` });
  } catch (e) {
    return message('Error', `Download failed: ${errorText(e)}`);
  }
  if (!folder) return;
  const target = joinPanePath(folder, entry.name);
  const run = async () => {
    try {
      await remote.download(entry.path, target);
      message('Success', `${entry.name} downloaded successfully!`);
    } catch (e) {
      message('Error', `Download failed: ${errorText(e)}`);
    }
  };
  if (!(await localFs.exists(target))) return run();
  if (entry.is_dir) return message('Conflict', `An item with the name "${entry.name}" already exists.`);
  dialog.choice(
    'Overwrite Confirmation',
    `An item named "${entry.name}" already exists in the destination. Do you want to overwrite it?`,
    [
      { label: 'Overwrite', className: 'danger', onClick: () => (dialog.closeDialog(), void run()) },
      { label: 'Cancel', className: 'secondary', onClick: dialog.closeDialog },
    ],
  );
}

// The pane's keys on its selected row: F5 lists again, F2 renames, Delete deletes, Enter
// opens and Backspace goes up. A drive row is never renamed or deleted.
export function paneKeyHandler(
  ops: PaneOperations,
  reload: () => void,
  selected: FileEntry | null,
  isDrive: (entry: FileEntry) => boolean,
) {
  return (e: KeyboardEvent) => {
    const target = e.target as HTMLElement;
    if (target.closest('input, textarea, .modal-overlay')) return;
    switch (e.key) {
      case 'F5':
        e.preventDefault();
        reload();
        break;
      case 'F2':
        e.preventDefault();
        if (selected && !isDrive(selected)) ops.rename(selected);
        break;
      case 'Delete':
        e.preventDefault();
        if (selected && !isDrive(selected)) ops.remove(selected);
        break;
      case 'Enter':
        e.preventDefault();
        if (selected) void ops.openEntry(selected);
        break;
      case 'Backspace':
        e.preventDefault();
        ops.goUp();
        break;
    }
  };
}

// The two-pane file explorer: this machine on the left, the host on the right; drops between
// them become transfers, an opened file goes to the editor.
import { useCallback, useState } from 'react';
import type { FileEntry } from '../bridge';
import { crossPaneDrop, type DropAction, type PaneSides } from './crossPaneDrop';
import type { DragItem } from './dragManager';
import FileEditorModal from './FileEditorModal';
import FileTreePane from './FileTreePane';
import { DRIVES, type PaneMode } from './paneModel';
import TransferPanel from './TransferPanel';
import './FileExplorerView.css';

export default function FileExplorerView() {
  const [localRefresh, setLocalRefresh] = useState(0);
  const [remoteRefresh, setRemoteRefresh] = useState(0);
  const [editorFile, setEditorFile] = useState<{ file: FileEntry; mode: PaneMode } | null>(null);

  const refresh = useCallback((sides: PaneSides) => {
    if (sides.local) setLocalRefresh((n) => n + 1);
    if (sides.remote) setRemoteRefresh((n) => n + 1);
  }, []);
  const onDropFile = useCallback(
    (item: DragItem, targetPath: string, targetMode: PaneMode, action: DropAction = 'copy') =>
      void crossPaneDrop(item, targetPath, targetMode, action).then(refresh),
    [refresh],
  );
  const openInEditor = useCallback((file: FileEntry, mode: PaneMode) => setEditorFile({ file, mode }), []);

  return (
    <div className="explorer-split-view">
      <div className="explorer-pane">
        <FileTreePane mode="local" initialPath={DRIVES} onDropFile={onDropFile} onOpenFile={openInEditor} refreshTrigger={localRefresh} />
      </div>
      <div className="explorer-divider" />
      <div className="explorer-pane">
        <FileTreePane mode="sftp" initialPath="/home" onDropFile={onDropFile} onOpenFile={openInEditor} refreshTrigger={remoteRefresh} />
      </div>
      {editorFile ? (
        <FileEditorModal
          key={`${editorFile.mode}:${editorFile.file.path}`}
          file={editorFile.file}
          mode={editorFile.mode}
          onClose={() => setEditorFile(null)}
          onSaveSuccess={() => refresh({ local: editorFile.mode === 'local', remote: editorFile.mode === 'sftp' })}
        />
      ) : null}
      <TransferPanel />
    </div>
  );
}

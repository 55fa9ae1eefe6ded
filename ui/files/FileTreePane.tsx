// One pane of the file explorer: a browser of this machine ("local") or of the connected
// host over SFTP ("sftp"), with its operations, its one dialog and its drop handling.
import { useEffect, useMemo, useRef, useState } from 'react';
import type { FileEntry } from '../bridge';
import { MAIN_SESSION_ID } from '../shell/session';
import AccessControlPanel from './AccessControlPanel';
import type { DropAction } from './crossPaneDrop';
import { MANUAL_DROP, type DragItem, type ManualDropDetail } from './dragManager';
import FileContextMenu from './FileContextMenu';
import { handlePaneDrop, type PaneDropContext } from './paneDrop';
import { paneFs } from './paneFs';
import { DRIVES, footerText, nextSort, visibleEntries, type PaneMode, type SortConfig } from './paneModel';
import { paneKeyHandler, paneOperations } from './paneOperations';
import { PaneRows, type ViewMode } from './PaneRows';
import { PaneFooter, PaneToolbar } from './PaneToolbar';
import { usePaneDialog } from './usePaneDialog';
import { usePaneListing } from './usePaneListing';
import './FileTreePane.css';

export interface FileTreePaneProps {
  mode?: PaneMode;
  initialPath?: string;
  onDropFile: (item: DragItem, targetPath: string, targetMode: PaneMode, action: DropAction) => void;
  onOpenFile?: (file: FileEntry, mode: PaneMode) => void;
  refreshTrigger: number;
}

export default function FileTreePane({
  mode = 'sftp',
  initialPath = '/',
  onDropFile,
  onOpenFile,
  refreshTrigger,
}: FileTreePaneProps) {
  const fs = paneFs(mode);
  const listing = usePaneListing(fs, initialPath, refreshTrigger);
  const { currentPath, currentPathRef, entries, reload, selectedFile, setSelectedFile } = listing;
  const [dialog, dialogElement] = usePaneDialog();
  const [contextMenu, setContextMenu] = useState<{ x: number; y: number; file: FileEntry | null } | null>(null);
  const [viewMode, setViewMode] = useState<ViewMode>('list');
  const [searchText, setSearchText] = useState('');
  const [permissionsFile, setPermissionsFile] = useState<FileEntry | null>(null);
  const [sortConfig, setSortConfig] = useState<SortConfig>({ key: 'name', dir: 'asc' });

  const visible = useMemo(() => visibleEntries(entries, sortConfig, searchText), [entries, sortConfig, searchText]);
  const remote = mode === 'sftp';
  const isDrive = (entry: FileEntry) => !remote && currentPath === DRIVES && entry.is_dir;

  const ops = paneOperations({
    fs,
    dialog,
    folder: () => currentPathRef.current,
    navigate: listing.navigate,
    reload,
    forget: (entry) => setSelectedFile((s) => (s && s.path === entry.path ? null : s)),
    onOpenFile,
  });

  // ---- drops announced by the drag manager ----
  const dropContext: PaneDropContext = { fs, reload, ...dialog, onDropFile };
  const dropRef = useRef(dropContext);
  dropRef.current = dropContext;
  useEffect(() => {
    const onDrop = (e: Event) => {
      const detail = (e as CustomEvent<ManualDropDetail>).detail;
      if (!detail || detail.targetMode !== mode) return;
      void handlePaneDrop(dropRef.current, detail.sourceData, detail.targetPath);
    };
    document.addEventListener(MANUAL_DROP, onDrop);
    return () => document.removeEventListener(MANUAL_DROP, onDrop);
  }, [mode]);

  return (
    <div
      className="file-tree-container"
      tabIndex={0}
      onKeyDown={paneKeyHandler(ops, reload, selectedFile, isDrive)}
      onClick={() => setContextMenu(null)}
      onContextMenu={(e) => {
        if ((e.target as HTMLElement).closest('.modal-overlay')) return;
        e.preventDefault();
        setContextMenu({ x: e.clientX, y: e.clientY, file: null });
      }}
    >
      <PaneToolbar
        mode={mode}
        currentPath={currentPath}
        pathInput={listing.pathInput}
        setPathInput={listing.setPathInput}
        navigate={listing.navigate}
        onToggleView={() => setViewMode((v) => (v === 'list' ? 'grid' : 'list'))}
        onCreate={ops.create}
        onUp={ops.goUp}
        onRefresh={reload}
      />
      <PaneRows
        mode={mode}
        viewMode={viewMode}
        currentPath={currentPath}
        visible={visible}
        loading={listing.loading}
        listError={listing.listError}
        selectedPath={selectedFile?.path ?? null}
        sortConfig={sortConfig}
        onSort={(key) => setSortConfig((s) => nextSort(s, key))}
        onSelect={setSelectedFile}
        onOpen={(entry) => void ops.openEntry(entry)}
        onMenu={(file, x, y) => setContextMenu({ x, y, file })}
        isDrive={isDrive}
      />
      <PaneFooter
        searchText={searchText}
        setSearchText={setSearchText}
        footer={footerText(selectedFile, searchText, visible.length, entries.length)}
      />
      {contextMenu ? (
        <FileContextMenu
          x={contextMenu.x}
          y={contextMenu.y}
          file={contextMenu.file}
          isRemote={remote}
          onRename={ops.rename}
          onDelete={ops.remove}
          onZip={(f) => void ops.zip(f)}
          onUnzip={(f) => void ops.unzip(f)}
          onDownload={(f) => void ops.download(f)}
          onPermissions={(f) => ops.refused(f) || setPermissionsFile(f)}
          onCreate={ops.create}
          onClose={() => setContextMenu(null)}
        />
      ) : null}
      {permissionsFile ? (
        <AccessControlPanel
          isOpen
          file={permissionsFile}
          sessionId={MAIN_SESSION_ID}
          onClose={() => {
            setPermissionsFile(null);
            reload();
          }}
        />
      ) : null}
      {dialogElement}
    </div>
  );
}

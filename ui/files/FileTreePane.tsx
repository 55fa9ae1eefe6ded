// One pane of the file explorer: a browser of this machine ("local") or of the connected
// host over SFTP ("sftp"), with its operations, its one dialog and its drop handling.
import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import ArrowUp from 'lucide-react/icons/arrow-up';
import ChevronRight from 'lucide-react/icons/chevron-right';
import FileIcon from 'lucide-react/icons/file';
import Folder from 'lucide-react/icons/folder';
import Monitor from 'lucide-react/icons/monitor';
import Plus from 'lucide-react/icons/plus';
import RefreshCw from 'lucide-react/icons/refresh-cw';
import Search from 'lucide-react/icons/search';
import X from 'lucide-react/icons/x';
import { callCommand, errorText, type CommandName, type FileEntry } from '../bridge';
import { openFileDialog } from '../shell/fileDialog';
import { Modal, type ModalAction } from '../shell/Modal';
import { MAIN_SESSION_ID } from '../shell/session';
import AccessControlPanel from './AccessControlPanel';
import type { DropAction } from './crossPaneDrop';
import { dragManager, MANUAL_DROP, type DragItem, type ManualDropDetail } from './dragManager';
import FileContextMenu from './FileContextMenu';
import { handlePaneDrop } from './paneDrop';
import {
  buildBreadcrumbs,
  DRIVES,
  footerText,
  formatSize,
  goUpPath,
  joinPanePath,
  nextSort,
  rowRefusal,
  typedPath,
  visibleEntries,
  type PaneMode,
  type SortConfig,
} from './paneModel';
import { useRowWindow } from './rowWindow';
import './FileTreePane.css';

export interface FileTreePaneProps {
  mode?: PaneMode;
  initialPath?: string;
  onDropFile: (item: DragItem, targetPath: string, targetMode: PaneMode, action: DropAction) => void;
  onOpenFile?: (file: FileEntry, mode: PaneMode) => void;
  refreshTrigger: number;
}

interface ModalState {
  isOpen: boolean;
  title: string;
  type: 'prompt' | 'confirm';
  confirmText: string;
  onConfirm: () => void;
  children: ReactNode;
  actions: ModalAction[] | null;
}

const CLOSED_MODAL: ModalState = {
  isOpen: false,
  title: '',
  type: 'prompt',
  confirmText: 'OK',
  onConfirm: () => {},
  children: null,
  actions: null,
};

const sessionId = MAIN_SESSION_ID;

function lines(text: string) {
  return <span className="modal-text">{text}</span>;
}

export default function FileTreePane({
  mode = 'sftp',
  initialPath = '/',
  onDropFile,
  onOpenFile,
  refreshTrigger,
}: FileTreePaneProps) {
  const [currentPath, setCurrentPath] = useState(initialPath);
  const [pathInput, setPathInput] = useState(initialPath);
  const [entries, setEntries] = useState<FileEntry[]>([]);
  const [loading, setLoading] = useState(false);
  const [listError, setListError] = useState<string | null>(null);
  const [contextMenu, setContextMenu] = useState<{ x: number; y: number; file: FileEntry | null } | null>(null);
  const [viewMode, setViewMode] = useState<'list' | 'grid'>('list');
  const [searchText, setSearchText] = useState('');
  const [selectedFile, setSelectedFile] = useState<FileEntry | null>(null);
  const [permissionsFile, setPermissionsFile] = useState<FileEntry | null>(null);
  const [sortConfig, setSortConfig] = useState<SortConfig>({ key: 'name', dir: 'asc' });
  const [modalState, setModalState] = useState<ModalState>(CLOSED_MODAL);
  const [modalInput, setModalInput] = useState('');

  const currentPathRef = useRef(currentPath);
  currentPathRef.current = currentPath;
  const modalInputRef = useRef('');
  const listingNo = useRef(0);
  // The folder that `entries` came from: rows are only ever shown under their own folder.
  const listedPath = useRef<string | null>(null);
  const containerRef = useRef<HTMLDivElement>(null);
  const remote = mode === 'sftp';
  const withSession = <A extends object>(args: A) => (remote ? { sessionId, ...args } : args);
  const command = <S extends CommandName, L extends CommandName>(sftp: S, local: L) => (remote ? sftp : local);

  // Only the listing started last may fill the rows: an older one that ends later would put
  // one folder's rows under another folder's breadcrumbs.
  const loadFolder = useCallback(
    async (path: string) => {
      const no = ++listingNo.current;
      setLoading(true);
      setListError(null);
      try {
        const listed =
          mode === 'sftp'
            ? await callCommand('sftp_list', { sessionId, path: path === DRIVES ? '' : path })
            : await callCommand('local_list_files', { path: path === DRIVES ? '' : path });
        if (no !== listingNo.current) return;
        listedPath.current = path;
        setEntries(listed);
      } catch (e) {
        if (no !== listingNo.current) return;
        const text = errorText(e);
        console.error(`Failed to load ${mode} files:`, text);
        setListError(text);
        // A folder that does not open shows its error alone: the rows of the folder before it
        // would read as its contents, and an operation on them as one inside it.
        if (listedPath.current !== path) {
          listedPath.current = path;
          setEntries([]);
        }
      } finally {
        if (no === listingNo.current) setLoading(false);
      }
    },
    [mode],
  );
  const reload = useCallback(() => void loadFolder(currentPathRef.current), [loadFolder]);

  useEffect(() => {
    void loadFolder(currentPath);
    setPathInput(currentPath === DRIVES ? 'Computer' : currentPath);
    setSelectedFile(null);
  }, [currentPath, refreshTrigger, loadFolder]);

  const visible = useMemo(() => visibleEntries(entries, sortConfig, searchText), [entries, sortConfig, searchText]);
  const inDrives = currentPath === DRIVES;

  // ---- the dialog in its four forms ----
  const closeDialog = useCallback(() => setModalState((s) => ({ ...s, isOpen: false })), []);
  const message = useCallback(
    (title: string, text: string) =>
      setModalState({ ...CLOSED_MODAL, isOpen: true, title, type: 'confirm', confirmText: 'Close', onConfirm: closeDialog, children: lines(text) }),
    [closeDialog],
  );
  const confirmDialog = (title: string, text: string, action: () => void, confirmText = 'Execute') =>
    setModalState({
      ...CLOSED_MODAL,
      isOpen: true,
      title,
      type: 'confirm',
      confirmText,
      children: lines(text),
      onConfirm: () => {
        closeDialog();
        action();
      },
    });
  const prompt = (title: string, initial: string, action: (answer: string) => void) => {
    setModalInput(initial);
    modalInputRef.current = initial;
    setModalState({
      ...CLOSED_MODAL,
      isOpen: true,
      title,
      type: 'prompt',
      confirmText: 'Submit',
      onConfirm: () => {
        closeDialog();
        action(modalInputRef.current);
      },
    });
  };
  const choice = useCallback(
    (title: string, text: string, buttons: ModalAction[]) =>
      setModalState({ ...CLOSED_MODAL, isOpen: true, title, type: 'confirm', confirmText: '', children: lines(text), actions: buttons }),
    [],
  );

  // Tells why a row may not be acted on, and answers true then.
  const refused = (entry: FileEntry) => {
    const text = rowRefusal(entry, mode);
    if (text !== null) message('Error', text);
    return text !== null;
  };

  const exists = (path: string) =>
    callCommand('check_path_exists', withSession({ mode, path })).then(
      (v) => v === true,
      () => false,
    );

  // ---- navigation ----
  const navigate = (path: string) => setCurrentPath(path);
  const goUp = () => {
    const up = goUpPath(currentPathRef.current, mode);
    if (up !== null) navigate(up);
  };
  const openEntry = async (entry: FileEntry) => {
    if (refused(entry)) return;
    if (entry.is_dir) return navigate(entry.path);
    // A link to a folder is listed as a file: if it lists, it is entered, not edited.
    try {
      await callCommand(command('sftp_list', 'local_list_files'), withSession({ path: entry.path }));
      navigate(entry.path);
    } catch {
      onOpenFile?.(entry, mode);
    }
  };

  // ---- operations ----
  const create = (kind: 'folder' | 'file') =>
    prompt(`New ${kind}`, '', async (answer) => {
      if (answer === '') return;
      const folder = currentPathRef.current;
      if (folder === DRIVES) return message('Error', 'Cannot create files in Drive view.');
      const target = joinPanePath(folder, answer);
      if (kind === 'file' && (await exists(target)))
        return message('Conflict', `An item with the name "${answer}" already exists.`);
      try {
        await callCommand(
          kind === 'folder' ? command('sftp_create_dir', 'local_create_dir') : command('sftp_create_file', 'local_create_file'),
          withSession({ path: target }),
        );
        reload();
      } catch (e) {
        message('Error', `Failed to create ${kind}: ${errorText(e)}`);
      }
    });

  const rename = (entry: FileEntry) =>
    refused(entry) ||
    prompt('Rename Item', entry.name, async (answer) => {
      if (answer === '' || answer === entry.name) return;
      const target = joinPanePath(currentPathRef.current, answer);
      if (await exists(target)) return message('Conflict', `An item with the name "${answer}" already exists.`);
      try {
        await callCommand(command('sftp_rename', 'local_rename'), withSession({ oldPath: entry.path, newPath: target }));
        reload();
      } catch (e) {
        message('Error', `Rename failed: ${errorText(e)}`);
      }
    });

  const deleted = (entry: FileEntry) => {
    setSelectedFile((s) => (s && s.path === entry.path ? null : s));
    reload();
  };
  const remove = (entry: FileEntry) =>
    refused(entry) ||
    confirmDialog('Delete Item', `Are you sure you want to delete ${entry.name}?`, async () => {
      try {
        await callCommand(command('sftp_delete', 'local_delete'), withSession({ path: entry.path, isDir: entry.is_dir }));
        deleted(entry);
      } catch (e) {
        const text = errorText(e);
        if (!remote) return message('Error', `Delete failed: ${text}`);
        confirmDialog(
          'Permission Denied',
          `Delete failed: ${text}\n\nRetry with sudo (requires passwordless sudo on the server)?`,
          async () => {
            try {
              await callCommand('sftp_delete_sudo', { sessionId, path: entry.path, isDir: entry.is_dir });
              deleted(entry);
            } catch (e2) {
              message('Sudo Error', `Sudo delete failed: ${errorText(e2)}`);
            }
          },
          'Retry with Sudo',
        );
      }
    });

  const zip = async (entry: FileEntry) => {
    if (refused(entry)) return;
    const name = `${entry.name}.zip`;
    const target = joinPanePath(currentPathRef.current, name);
    // Zipping onto an existing archive would replace it here and merge into it on the host.
    if (await exists(target)) return message('Conflict', `An item with the name "${name}" already exists.`);
    try {
      await callCommand(command('sftp_zip', 'local_zip'), withSession({ src: entry.path, dest: target }));
      message('Success', 'Compression started/finished.');
      reload();
    } catch (e) {
      message('Error', `Zip failed: ${errorText(e)}`);
    }
  };

  const unzip = async (entry: FileEntry) => {
    if (refused(entry)) return;
    try {
      await callCommand(command('sftp_unzip', 'local_unzip'), withSession({ src: entry.path, dest: currentPathRef.current }));
      message('Success', 'Extraction started/finished.');
      reload();
    } catch (e) {
      message('Error', `Unzip failed: ${errorText(e)}`);
    }
  };

  const download = async (entry: FileEntry) => {
    if (refused(entry)) return;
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
        await callCommand('sftp_download', { sessionId, remotePath: entry.path, localPath: target });
        message('Success', `${entry.name} downloaded successfully!`);
      } catch (e) {
        message('Error', `Download failed: ${errorText(e)}`);
      }
    };
    const there = await callCommand('check_path_exists', { mode: 'local', path: target }).catch(() => false);
    if (there !== true) return run();
    if (entry.is_dir) return message('Conflict', `An item with the name "${entry.name}" already exists.`);
    choice(
      'Overwrite Confirmation',
      `An item named "${entry.name}" already exists in the destination. Do you want to overwrite it?`,
      [
        { label: 'Overwrite', className: 'danger', onClick: () => (closeDialog(), void run()) },
        { label: 'Cancel', className: 'secondary', onClick: closeDialog },
      ],
    );
  };

  // ---- drops announced by the drag manager ----
  const dropContext = {
    mode,
    exists,
    rename: (oldPath: string, newPath: string) =>
      callCommand(command('sftp_rename', 'local_rename'), withSession({ oldPath, newPath })),
    reload,
    message,
    choice,
    closeDialog,
    onDropFile,
  };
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

  // ---- keys and pointer ----
  // A drive row is a mount point: it opens, but it is never renamed, deleted or dragged.
  const isDrive = (entry: FileEntry) => !remote && inDrives && entry.is_dir;
  const onKeyDown = (e: React.KeyboardEvent) => {
    const target = e.target as HTMLElement;
    if (target.closest('input, textarea, .modal-overlay')) return;
    const selected = selectedFile;
    switch (e.key) {
      case 'F5':
        e.preventDefault();
        reload();
        break;
      case 'F2':
        e.preventDefault();
        if (selected && !isDrive(selected)) rename(selected);
        break;
      case 'Delete':
        e.preventDefault();
        if (selected && !isDrive(selected)) remove(selected);
        break;
      case 'Enter':
        e.preventDefault();
        if (selected) void openEntry(selected);
        break;
      case 'Backspace':
        e.preventDefault();
        goUp();
        break;
    }
  };

  const footer = footerText(selectedFile, searchText, visible.length, entries.length);
  const { listRef, rows, before, after, columns } = useRowWindow(visible.length, viewMode);

  // Two names that are not UTF-8 can reach the page as one text: the key tells their rows apart.
  const row = (entry: FileEntry, i: number) => (
    <div
      key={`${rows[0] + i}:${entry.path}`}
      className={`file-item ${viewMode === 'list' ? 'list-style' : 'grid-style'}${selectedFile?.path === entry.path ? ' selected' : ''}`}
      data-path={entry.path}
      data-is-dir={entry.is_dir ? 'true' : 'false'}
      data-mode={mode}
      onClick={(e) => {
        e.stopPropagation();
        setSelectedFile(entry);
      }}
      onDoubleClick={() => void openEntry(entry)}
      onContextMenu={(e) => {
        e.preventDefault();
        e.stopPropagation();
        if (!isDrive(entry)) setContextMenu({ x: e.clientX, y: e.clientY, file: entry });
      }}
      onMouseDown={(e) => {
        if (isDrive(entry)) return;
        dragManager.start(e.nativeEvent, { mode, path: entry.path, name: entry.name, isDir: entry.is_dir }, e.currentTarget);
      }}
    >
      <span className="file-icon">
        {entry.is_dir ? (
          <Folder size={viewMode === 'list' ? 18 : 32} fill="#FCD34D" color="#F59E0B" />
        ) : (
          <FileIcon size={viewMode === 'list' ? 18 : 32} color="#9CA3AF" />
        )}
      </span>
      <span className="file-name" title={entry.name}>
        {entry.name}
      </span>
      {viewMode === 'list' ? <span className="file-size">{entry.is_dir ? '--' : formatSize(entry.size)}</span> : null}
    </div>
  );

  const shown = visible.slice(rows[0], rows[1]);
  const sortMark = (key: 'name' | 'size') => (sortConfig.key === key ? (sortConfig.dir === 'asc' ? ' ↑' : ' ↓') : '');

  return (
    <div
      ref={containerRef}
      className="file-tree-container"
      tabIndex={0}
      onKeyDown={onKeyDown}
      onClick={() => setContextMenu(null)}
      onContextMenu={(e) => {
        if ((e.target as HTMLElement).closest('.modal-overlay')) return;
        e.preventDefault();
        setContextMenu({ x: e.clientX, y: e.clientY, file: null });
      }}
    >
      <div className="file-tree-breadcrumbs">
        {buildBreadcrumbs(currentPath, mode).map((crumb, i, all) => (
          <span className="breadcrumb-item" key={`${i}:${crumb.path}`}>
            {i > 0 ? <ChevronRight size={14} className="breadcrumb-sep" /> : null}
            <button
              type="button"
              className={i === all.length - 1 ? 'breadcrumb-btn active' : 'breadcrumb-btn'}
              onClick={() => navigate(crumb.path)}
            >
              {crumb.label}
            </button>
          </span>
        ))}
      </div>
      <div className="file-tree-header">
        <div className="path-bar">
          <span className="mode-badge">{remote ? 'REMOTE' : 'LOCAL'}</span>
          <input
            className="path-input"
            value={pathInput}
            readOnly={inDrives}
            onChange={(e) => setPathInput(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === 'Enter') navigate(typedPath(pathInput, mode));
            }}
          />
        </div>
        <div className="tree-actions">
          <button type="button" className="icon-btn-small" title="Toggle View" onClick={() => setViewMode((v) => (v === 'list' ? 'grid' : 'list'))}>
            <Monitor size={14} />
          </button>
          <button type="button" className="icon-btn-small" title="New Folder" onClick={() => create('folder')}>
            <Plus size={14} />
          </button>
          <button type="button" className="icon-btn-small" title="New File" onClick={() => create('file')}>
            <FileIcon size={14} />
          </button>
          <button type="button" className="icon-btn-small" title="Up" onClick={goUp}>
            <ArrowUp size={14} />
          </button>
          <button type="button" className="icon-btn-small" title="Refresh" onClick={reload}>
            <RefreshCw size={14} />
          </button>
        </div>
      </div>
      {viewMode === 'list' ? (
        <div className="file-list-header">
          <button type="button" className="sort-col sort-col-name" onClick={() => setSortConfig((s) => nextSort(s, 'name'))}>
            Name{sortMark('name')}
          </button>
          <button type="button" className="sort-col sort-col-size" onClick={() => setSortConfig((s) => nextSort(s, 'size'))}>
            Size{sortMark('size')}
          </button>
        </div>
      ) : null}
      <div ref={listRef} className={`file-list ${viewMode}`} data-mode={mode} data-current-path={currentPath}>
        {loading ? <div className="loading-indicator">Loading...</div> : null}
        {listError !== null ? <div className="error-message">{listError}</div> : null}
        <div className="file-rows" style={{ paddingTop: before, paddingBottom: after }}>
          {viewMode === 'grid' ? (
            <div className="file-grid" style={{ gridTemplateColumns: `repeat(${columns}, minmax(100px, 1fr))` }}>
              {shown.map(row)}
            </div>
          ) : (
            shown.map(row)
          )}
        </div>
      </div>
      <div className="file-tree-footer">
        <div className="search-bar">
          <Search size={14} />
          <input
            className="search-input"
            placeholder="Search files..."
            value={searchText}
            onChange={(e) => setSearchText(e.target.value)}
          />
          {searchText !== '' ? (
            <button type="button" className="search-clear-btn" onClick={() => setSearchText('')}>
              <X size={12} />
            </button>
          ) : null}
        </div>
        <div className="item-count">
          {footer.selected !== null ? (
            <>
              <span className="selected-info">{footer.selected}</span> {footer.count}
            </>
          ) : (
            footer.count
          )}
        </div>
      </div>
      {contextMenu ? (
        <FileContextMenu
          x={contextMenu.x}
          y={contextMenu.y}
          file={contextMenu.file}
          isRemote={remote}
          onRename={rename}
          onDelete={remove}
          onZip={(f) => void zip(f)}
          onUnzip={(f) => void unzip(f)}
          onDownload={(f) => void download(f)}
          onPermissions={(f) => refused(f) || setPermissionsFile(f)}
          onCreate={create}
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
      <Modal
        isOpen={modalState.isOpen}
        title={modalState.title}
        type={modalState.type}
        confirmText={modalState.confirmText}
        onConfirm={modalState.onConfirm}
        onCancel={closeDialog}
        inputValue={modalInput}
        setInputValue={(v) => {
          modalInputRef.current = v;
          setModalInput(v);
        }}
        actions={modalState.actions ?? undefined}
      >
        {modalState.children}
      </Modal>
    </div>
  );
}

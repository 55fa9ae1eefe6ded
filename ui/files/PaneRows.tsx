// The rows of a file pane as a list with sortable columns or as a grid of icons. Only the rows
// in sight are drawn; spacers stand for the others.
import FileIcon from 'lucide-react/icons/file';
import Folder from 'lucide-react/icons/folder';
import type { MouseEvent } from 'react';
import type { FileEntry } from '../bridge';
import { dragManager } from './dragManager';
import { formatSize, type PaneMode, type SortConfig, type SortKey } from './paneModel';
import { useRowWindow } from './rowWindow';

export type ViewMode = 'list' | 'grid';

export interface PaneRowsProps {
  mode: PaneMode;
  viewMode: ViewMode;
  currentPath: string;
  visible: FileEntry[];
  loading: boolean;
  listError: string | null;
  selectedPath: string | null;
  sortConfig: SortConfig;
  onSort: (key: SortKey) => void;
  onSelect: (entry: FileEntry) => void;
  onOpen: (entry: FileEntry) => void;
  onMenu: (entry: FileEntry, x: number, y: number) => void;
  // A drive row is a mount point: it opens, but it is never renamed, deleted or dragged.
  isDrive: (entry: FileEntry) => boolean;
}

export function PaneRows(props: PaneRowsProps) {
  const { mode, viewMode, visible, sortConfig, onSort } = props;
  const { listRef, rows, before, after, columns } = useRowWindow(visible.length, viewMode);
  const shown = visible.slice(rows[0], rows[1]);
  const sortMark = (key: SortKey) => (sortConfig.key === key ? (sortConfig.dir === 'asc' ? ' ↑' : ' ↓') : '');
  // Two names that are not UTF-8 can reach the page as one text: the key tells their rows apart.
  const row = (entry: FileEntry, i: number) => <PaneRow key={`${rows[0] + i}:${entry.path}`} {...props} entry={entry} />;

  return (
    <>
      {viewMode === 'list' ? (
        <div className="file-list-header">
          <button type="button" className="sort-col sort-col-name" onClick={() => onSort('name')}>
            Name{sortMark('name')}
          </button>
          <button type="button" className="sort-col sort-col-size" onClick={() => onSort('size')}>
            Size{sortMark('size')}
          </button>
        </div>
      ) : null}
      <div ref={listRef} className={`file-list ${viewMode}`} data-mode={mode} data-current-path={props.currentPath}>
        {props.loading ? <div className="loading-indicator">Loading...</div> : null}
        {props.listError !== null ? <div className="error-message">{props.listError}</div> : null}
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
    </>
  );
}

function PaneRow({ entry, mode, viewMode, selectedPath, onSelect, onOpen, onMenu, isDrive }: PaneRowsProps & { entry: FileEntry }) {
  const list = viewMode === 'list';
  return (
    <div
      className={`file-item ${list ? 'list-style' : 'grid-style'}${selectedPath === entry.path ? ' selected' : ''}`}
      data-path={entry.path}
      data-is-dir={entry.is_dir ? 'true' : 'false'}
      data-mode={mode}
      onClick={(e) => {
        e.stopPropagation();
        onSelect(entry);
      }}
      onDoubleClick={() => onOpen(entry)}
      onContextMenu={(e: MouseEvent) => {
        e.preventDefault();
        e.stopPropagation();
        if (!isDrive(entry)) onMenu(entry, e.clientX, e.clientY);
      }}
      onMouseDown={(e) => {
        if (isDrive(entry)) return;
        dragManager.start(e.nativeEvent, { mode, path: entry.path, name: entry.name, isDir: entry.is_dir }, e.currentTarget);
      }}
    >
      <span className="file-icon">
        {entry.is_dir ? (
          <Folder size={list ? 18 : 32} fill="#FCD34D" color="#F59E0B" />
        ) : (
          <FileIcon size={list ? 18 : 32} color="#9CA3AF" />
        )}
      </span>
      <span className="file-name" title={entry.name}>
        {entry.name}
      </span>
      {list ? <span className="file-size">{entry.is_dir ? '--' : formatSize(entry.size)}</span> : null}
    </div>
  );
}

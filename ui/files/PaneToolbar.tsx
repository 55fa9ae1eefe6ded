// The bars of a file pane: above the rows the breadcrumbs, the path field and the action
// buttons; below them the search field and the count of items.
import ArrowUp from 'lucide-react/icons/arrow-up';
import ChevronRight from 'lucide-react/icons/chevron-right';
import FileIcon from 'lucide-react/icons/file';
import Monitor from 'lucide-react/icons/monitor';
import Plus from 'lucide-react/icons/plus';
import RefreshCw from 'lucide-react/icons/refresh-cw';
import Search from 'lucide-react/icons/search';
import X from 'lucide-react/icons/x';
import { buildBreadcrumbs, DRIVES, typedPath, type PaneMode } from './paneModel';

export interface PaneToolbarProps {
  mode: PaneMode;
  currentPath: string;
  pathInput: string;
  setPathInput: (text: string) => void;
  navigate: (path: string) => void;
  onToggleView: () => void;
  onCreate: (kind: 'folder' | 'file') => void;
  onUp: () => void;
  onRefresh: () => void;
}

export function PaneToolbar({
  mode,
  currentPath,
  pathInput,
  setPathInput,
  navigate,
  onToggleView,
  onCreate,
  onUp,
  onRefresh,
}: PaneToolbarProps) {
  return (
    <>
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
          <span className="mode-badge">{mode === 'sftp' ? 'REMOTE' : 'LOCAL'}</span>
          <input
            className="path-input"
            value={pathInput}
            readOnly={currentPath === DRIVES}
            onChange={(e) => setPathInput(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === 'Enter') navigate(typedPath(pathInput, mode));
            }}
          />
        </div>
        <div className="tree-actions">
          <button type="button" className="icon-btn-small" title="Toggle View" onClick={onToggleView}>
            <Monitor size={14} />
          </button>
          <button type="button" className="icon-btn-small" title="New Folder" onClick={() => onCreate('folder')}>
            <Plus size={14} />
          </button>
          <button type="button" className="icon-btn-small" title="New File" onClick={() => onCreate('file')}>
            <FileIcon size={14} />
          </button>
          <button type="button" className="icon-btn-small" title="Up" onClick={onUp}>
            <ArrowUp size={14} />
          </button>
          <button type="button" className="icon-btn-small" title="Refresh" onClick={onRefresh}>
            <RefreshCw size={14} />
          </button>
        </div>
      </div>
    </>
  );
}

export interface PaneFooterProps {
  searchText: string;
  setSearchText: (text: string) => void;
  footer: { selected: string | null; count: string };
}

export function PaneFooter({ searchText, setSearchText, footer }: PaneFooterProps) {
  return (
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
  );
}

// The right-click menu of a file pane: the folder's own entries on the background, the
// item's entries on a row.
import { useEffect, useRef, type ReactNode } from 'react';
import Archive from 'lucide-react/icons/archive';
import Download from 'lucide-react/icons/download';
import FilePlus from 'lucide-react/icons/file-plus';
import FolderPlus from 'lucide-react/icons/folder-plus';
import Pen from 'lucide-react/icons/pen';
import Shield from 'lucide-react/icons/shield';
import SquareDashed from 'lucide-react/icons/square-dashed';
import Trash2 from 'lucide-react/icons/trash-2';
import type { FileEntry } from '../bridge';

export const MENU_WIDTH_PX = 180;
export const MENU_HEIGHT_PX = 200;

export interface FileContextMenuProps {
  x: number;
  y: number;
  file: FileEntry | null;
  isRemote: boolean;
  onRename: (file: FileEntry) => void;
  onDelete: (file: FileEntry) => void;
  onZip: (file: FileEntry) => void;
  onUnzip: (file: FileEntry) => void;
  onDownload: (file: FileEntry) => void;
  onPermissions: (file: FileEntry) => void;
  onCreate: (kind: 'folder' | 'file') => void;
  onClose: () => void;
}

// Where the menu's corner goes: beside the pointer, flipped left or up near the window's edges.
export function menuPosition(x: number, y: number, width: number, height: number): { left: number; top: number } {
  return {
    left: x > width - MENU_WIDTH_PX ? x - MENU_WIDTH_PX : x,
    top: y > height - MENU_HEIGHT_PX ? y - MENU_HEIGHT_PX : y,
  };
}

export interface MenuEntry {
  label: string;
  icon: ReactNode;
  danger?: boolean;
  run: () => void;
}

export function menuEntries(p: FileContextMenuProps): (MenuEntry | 'divider')[] {
  const file = p.file;
  if (!file)
    return [
      { label: 'New Folder', icon: <FolderPlus size={14} />, run: () => p.onCreate('folder') },
      { label: 'New File', icon: <FilePlus size={14} />, run: () => p.onCreate('file') },
    ];
  const entries: (MenuEntry | 'divider')[] = [{ label: 'Rename', icon: <Pen size={14} />, run: () => p.onRename(file) }];
  if (p.isRemote) entries.push({ label: 'Download to Local', icon: <Download size={14} />, run: () => p.onDownload(file) });
  entries.push({ label: 'Compress (Zip)', icon: <Archive size={14} />, run: () => p.onZip(file) });
  if (file.name.endsWith('.zip'))
    entries.push({ label: 'Extract Here', icon: <SquareDashed size={14} />, run: () => p.onUnzip(file) });
  if (p.isRemote) entries.push({ label: 'Permissions', icon: <Shield size={14} />, run: () => p.onPermissions(file) });
  entries.push('divider');
  entries.push({ label: 'Delete', icon: <Trash2 size={14} />, danger: true, run: () => p.onDelete(file) });
  return entries;
}

export default function FileContextMenu(props: FileContextMenuProps) {
  const box = useRef<HTMLDivElement>(null);
  const onClose = useRef(props.onClose);
  onClose.current = props.onClose;

  useEffect(() => {
    const outside = (e: MouseEvent) => {
      if (box.current && !box.current.contains(e.target as Node)) onClose.current();
    };
    document.addEventListener('mousedown', outside);
    return () => document.removeEventListener('mousedown', outside);
  }, []);

  const { left, top } = menuPosition(props.x, props.y, window.innerWidth, window.innerHeight);
  return (
    <div
      ref={box}
      className="context-menu"
      style={{ left, top }}
      onClick={(e) => e.stopPropagation()}
      onContextMenu={(e) => {
        e.preventDefault();
        e.stopPropagation();
      }}
    >
      {menuEntries(props).map((entry, i) =>
        entry === 'divider' ? (
          <div key={i} className="context-menu-divider" />
        ) : (
          <div
            key={i}
            className={entry.danger ? 'context-menu-item danger' : 'context-menu-item'}
            onClick={() => {
              props.onClose();
              entry.run();
            }}
          >
            {entry.icon} {entry.label}
          </div>
        ),
      )}
    </div>
  );
}

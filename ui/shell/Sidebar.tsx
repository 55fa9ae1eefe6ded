import CommandIcon from 'lucide-react/icons/command';
import SettingsIcon from 'lucide-react/icons/settings';
import LogOut from 'lucide-react/icons/log-out';
import type { ViewEntry } from './viewTable';

export interface SidebarProps {
  views: readonly ViewEntry[];
  // The pinned view ids; the table decides the order.
  sidebarItems: readonly string[];
  view: string;
  onView: (id: string) => void;
  onPalette: () => void;
  onDisconnect: () => void;
}

// The main layout's left column: the pinned views, then the palette, the settings and
// Disconnect.
export function Sidebar({ views, sidebarItems, view, onView, onPalette, onDisconnect }: SidebarProps) {
  return (
    <nav className="app-sidebar">
      <div className="sidebar-views">
        {views.filter((v) => sidebarItems.includes(v.id)).map(({ id, label, icon: Icon }) => (
          <button key={id} type="button" className="sidebar-icon" title={label} data-active={view === id} onClick={() => onView(id)}>
            <Icon size={24} />
          </button>
        ))}
      </div>
      <div className="sidebar-spacer" />
      <button type="button" className="sidebar-icon" title="Command Palette (Ctrl+K)" onClick={onPalette}>
        <CommandIcon size={24} />
      </button>
      <button
        type="button"
        className="sidebar-icon"
        title="Settings & Tools"
        data-active={view === 'settings'}
        onClick={() => onView('settings')}
      >
        <SettingsIcon size={24} />
      </button>
      <button type="button" className="sidebar-icon danger" title="Disconnect" onClick={onDisconnect}>
        <LogOut size={24} />
      </button>
    </nav>
  );
}

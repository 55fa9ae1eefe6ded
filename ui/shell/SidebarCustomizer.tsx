import Check from 'lucide-react/icons/check';
import { toggleSidebarItem } from './sidebarItems';
import type { SettingsPanelProps } from './viewProps';

// Chooses the views pinned to the sidebar; it always shows App's current list.
export function SidebarCustomizer({ views = [], sidebarItems = [], setSidebarItems }: SettingsPanelProps) {
  return (
    <div className="sh-panel">
      <h2 className="sh-panel-title">Sidebar Customizer</h2>
      <p className="sh-panel-desc">Select which tools and views you want pinned to the main sidebar.</p>
      <div className="sb-customizer-grid">
        {views.map(({ id, label, icon: Icon }) => {
          const pinned = sidebarItems.includes(id);
          return (
            <div
              key={id}
              className={`sb-toggle-card${pinned ? ' active' : ''}`}
              onClick={() => setSidebarItems?.(toggleSidebarItem(sidebarItems, id, views))}
            >
              <div className="sb-toggle-icon">
                <Icon size={20} />
              </div>
              <div className="sb-toggle-info">
                <h4>{label}</h4>
              </div>
              <div className={`sb-checkbox${pinned ? ' checked' : ''}`}>
                {pinned && <Check size={14} strokeWidth={3} />}
              </div>
            </div>
          );
        })}
      </div>
    </div>
  );
}

export default SidebarCustomizer;

import { useState } from 'react';
import type { SettingsTab } from './settingsTabs';
import type { SettingsPanelProps } from './viewProps';
import './SettingsView.css';

// The view "settings": a column of tabs and the panel of the chosen one. Only that panel
// is mounted, so coming back to a tab loads its data afresh.
export function SettingsView({ tabs, ...panelProps }: SettingsPanelProps & { tabs: readonly SettingsTab[] }) {
  const [active, setActive] = useState('app');
  const Panel = (tabs.find((t) => t.id === active) ?? tabs[0])?.component;
  return (
    <div className="sh-container">
      <div className="sh-sidebar">
        <div className="sh-header">
          <h2>Settings &amp; Tools</h2>
        </div>
        <nav className="sh-nav">
          {tabs.map(({ id, label, icon: Icon }) => (
            <button
              key={id}
              type="button"
              className={`sh-nav-btn${id === active ? ' active' : ''}`}
              onClick={() => setActive(id)}
            >
              <Icon size={16} />
              {label}
            </button>
          ))}
        </nav>
      </div>
      <div className="sh-content">
        {Panel && <Panel key={active} {...panelProps} />}
      </div>
    </div>
  );
}

export default SettingsView;

import { afterEach, describe, expect, it } from 'vitest';
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useEffect, useState } from 'react';
import { SettingsView } from './SettingsView';
import { SETTINGS_TABS, VIEW_TABLE } from '../views';
import type { SettingsTab } from './settingsTabs';
import { toggleSidebarItem } from './sidebarItems';
import type { SettingsPanelProps } from './viewProps';

afterEach(cleanup);

describe('toggleSidebarItem', () => {
  it.each([
    ['unpins and keeps the stored order', ['logs', 'files', 'dashboard'], 'files', ['logs', 'dashboard']],
    ['keeps the last pinned view', ['logs'], 'logs', ['logs']],
    ['pins in table order', ['files', 'dashboard'], 'logs', ['dashboard', 'files', 'logs']],
    ['unpins beside an unknown id, which stays', ['logs', 'gone'], 'logs', ['gone']],
    ['pins and drops unknown ids', ['gone'], 'apt', ['apt']],
  ])('%s', (_what, items, v, expected) => {
    expect(toggleSidebarItem(items, v, VIEW_TABLE)).toEqual(expected);
  });
});

function Frame({ initial, tabs = SETTINGS_TABS }: { initial: string[]; tabs?: readonly SettingsTab[] }) {
  const [items, setItems] = useState(initial);
  return (
    <>
      <output data-testid="items">{JSON.stringify(items)}</output>
      <SettingsView tabs={tabs} views={VIEW_TABLE} sidebarItems={items} setSidebarItems={setItems} />
    </>
  );
}

describe('SettingsView', () => {
  it('starts on "App & AI Config" and the customizer shows twelve cards, checked when pinned', () => {
    render(<Frame initial={['logs', 'gone']} />);
    const tabs = Array.from(document.querySelectorAll('.sh-nav-btn'), (b) => [b.textContent, b.classList.contains('active')]);
    expect(tabs).toEqual([
      ['App & AI Config', true], ['Sidebar Layout', false], ['SSH Keys', false],
      ['Cron Jobs', false], ['Services', false], ['Environment', false],
    ]);
    fireEvent.click(screen.getByText('Sidebar Layout'));
    expect(screen.getByText('Sidebar Customizer')).toBeTruthy();
    const cards = document.querySelectorAll('.sb-toggle-card');
    expect(cards).toHaveLength(12);
    const checked = Array.from(cards).filter((c) => c.querySelector('.sb-checkbox.checked'));
    expect(checked.map((c) => c.textContent)).toEqual(['Log Viewer']);
    fireEvent.click(screen.getByText('Log Viewer'));
    expect(screen.getByTestId('items').textContent).toBe('["gone"]');
    fireEvent.click(screen.getByText('Snippets'));
    expect(screen.getByTestId('items').textContent).toBe('["snippets"]');
    fireEvent.click(screen.getByText('Snippets'));
    expect(screen.getByTestId('items').textContent).toBe('["snippets"]');
  });

  it('mounts only the active panel, afresh each time its tab comes back', () => {
    const mounts: string[] = [];
    const tabs: SettingsTab[] = SETTINGS_TABS.map((t) => ({
      ...t,
      component: function Probe(_: SettingsPanelProps) {
        useEffect(() => {
          mounts.push(t.id);
        }, []);
        return <p className="probe">{t.id}</p>;
      },
    }));
    render(<Frame initial={['dashboard']} tabs={tabs} />);
    fireEvent.click(screen.getByText('SSH Keys'));
    fireEvent.click(screen.getByText('Cron Jobs'));
    fireEvent.click(screen.getByText('SSH Keys'));
    expect(mounts).toEqual(['app', 'ssh', 'cron', 'ssh']);
    expect(Array.from(document.querySelectorAll('.probe'), (p) => p.textContent)).toEqual(['ssh']);
  });
});

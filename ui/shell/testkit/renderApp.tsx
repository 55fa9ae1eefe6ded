import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { FakeNative } from '../../bridge/fakeNative';
import type { Profile } from '../../bridge';
import App from '../App';
import { SETTINGS_TABS, VIEW_TABLE } from '../../views';

export const PROFILE: Profile = {
  id: 'p-1',
  name: 'Prod DB',
  ip: '10.0.0.5',
  user: 'admin',
  port: 2222,
  private_key_path: null,
  tags: ['db'],
  color: '#ff0000',
  last_connected: 1700000000,
};

// A native side that knows the commands of the connection screen and the main session.
export function fakeHost(profiles: Profile[] = [PROFILE]) {
  const fake = new FakeNative().install();
  fake.on('load_profiles', () => profiles);
  fake.on('connect_to_profile', () => 'aa:bb');
  fake.on('start_ssh_session', () => 'cc:dd');
  fake.on('close_ssh_session', () => null);
  fake.on('send_ssh_input', () => null);
  fake.on('resize_terminal', () => null);
  fake.on('save_profile', () => null);
  fake.on('delete_profile', () => null);
  return fake;
}

// Lets queued promise callbacks run.
export const settle = () => act(async () => {
  for (let i = 0; i < 5; i++) await Promise.resolve();
});

export async function connectWithProfile(name = PROFILE.name) {
  fireEvent.click(await screen.findByText(name));
  await settle();
}

// App on the main layout, connected through the first profile.
export async function renderConnected(fake = fakeHost()) {
  const view = render(<App views={VIEW_TABLE} settingsTabs={SETTINGS_TABS} />);
  await connectWithProfile();
  return { fake, ...view };
}

// Fetches every module that the main layout loads on demand (the views, the shown settings
// tab, the terminal), by connecting once and waiting until no slot waits for its module any
// more. Run before a file's cases, so that they mount the views at once, in the order they
// act, instead of whenever a fetch happens to finish; fetching needs time under load.
export const FETCH_VIEWS_MS = 60_000;
export async function fetchViews() {
  const { container, unmount } = await renderConnected();
  await waitFor(
    () => {
      const terminalOpened = container.querySelector('.terminal-container')?.childElementCount;
      if (container.querySelector('.lazy-fallback') !== null || !terminalOpened) throw new Error('still fetching');
    },
    { timeout: FETCH_VIEWS_MS },
  );
  unmount();
  FakeNative.uninstall();
}

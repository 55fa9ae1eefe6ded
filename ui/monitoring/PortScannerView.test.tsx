import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import ssRoot from './fixtures/ss-root.txt?raw';
import { FakeNative } from '../bridge/fakeNative';
import PortScannerView from './PortScannerView';

const settle = () => act(async () => {
  for (let i = 0; i < 5; i++) await Promise.resolve();
});

let fake: FakeNative;
beforeEach(() => {
  fake = new FakeNative().install();
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe('PortScannerView', () => {
  it('shows one card per socket, with unique keys across rescans', async () => {
    const consoleError = vi.spyOn(console, 'error');
    fake.on('exec_ssh_command', () => ssRoot);
    render(<PortScannerView />);
    await settle();
    expect(fake.callsOf('exec_ssh_command')).toEqual([
      { sessionId: 'main-session', command: 'ss -tlnp 2>/dev/null || netstat -tlnp 2>/dev/null' },
    ]);
    expect(screen.getByText('10 open ports')).toBeTruthy();
    const cards = Array.from(document.querySelectorAll('.ps-card'));
    expect(cards.map((c) => c.querySelector('.ps-port-num')!.textContent)).toEqual([
      '22', '22', '80', '3306', '6379', '47011', '47011', '47012', '47012', '47013',
    ]);
    expect(cards[0]!.querySelector('.ps-service-name')!.textContent).toBe('SSH');
    expect((cards[9]!.querySelector('.ps-service-name') as HTMLElement).style.color).toBe('rgb(107, 114, 128)');
    fireEvent.click(screen.getByText('Scan'));
    await settle();
    expect(document.querySelectorAll('.ps-card')).toHaveLength(10);
    expect(consoleError.mock.calls.some((c) => String(c[0]).includes('same key'))).toBe(false);
    fireEvent.change(screen.getByPlaceholderText('Filter by port, service, or process...'), { target: { value: 'ssh' } });
    expect(screen.getByText('2 open ports')).toBeTruthy();
  });

  it('a failed scan shows its text and keeps the cards; Scan is disabled while it runs', async () => {
    fake.on('exec_ssh_command', () => ssRoot);
    render(<PortScannerView />);
    await settle();
    let fail!: (e: unknown) => void;
    fake.on('exec_ssh_command', () => new Promise((_r, reject) => (fail = reject)));
    fireEvent.click(screen.getByText('Scan'));
    await settle();
    expect((screen.getByText('Scan').closest('button') as HTMLButtonElement).disabled).toBe(true);
    fail('No exec session found');
    await settle();
    expect(document.querySelector('.ps-error')!.textContent).toBe('No exec session found');
    expect(document.querySelectorAll('.ps-card')).toHaveLength(10);
  });

  it('no output shows "No open ports found"', async () => {
    fake.on('exec_ssh_command', () => '');
    render(<PortScannerView />);
    await settle();
    expect(screen.getByText('0 open ports')).toBeTruthy();
    expect(screen.getByText('No open ports found')).toBeTruthy();
  });
});

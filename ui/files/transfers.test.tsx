import { act, cleanup, fireEvent, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeNative } from '../bridge/fakeNative';
import type { TransferProgress } from '../bridge';
import TransferPanel from './TransferPanel';
import { applyTransfer, expireTransfer, type TransferEntry } from './transfers';

const chunk = (root: string, file: string, progress: number, status = 'uploading'): TransferProgress =>
  ({ root_name: root, filename: file, status, progress, details: `Uploading ${file}` }) as TransferProgress;
const fileDone = (root: string, file: string): TransferProgress => ({
  root_name: root,
  filename: file,
  status: 'finished',
  progress: 1,
  details: `Uploaded ${file}`,
});
const folderDone = (root: string): TransferProgress => ({
  root_name: root,
  status: 'finished',
  progress: 1,
  details: 'Upload completed',
});
const failure = (root: string, file: string, cause: string): TransferProgress => ({
  root_name: root,
  filename: file,
  status: 'error',
  details: `Upload failed: ${cause}`,
  error: cause,
});

function feed(events: TransferProgress[]): TransferEntry[] {
  return events.reduce<TransferEntry[]>((list, e, i) => applyTransfer(list, e, i + 1), []);
}

describe('the transfers reducer', () => {
  it('merges a group in place and keeps the last file name over a folder end', () => {
    const list = feed([
      chunk('site', 'a.html', 0.5),
      chunk('other', 'x.bin', 0.1, 'downloading'),
      fileDone('site', 'a.html'),
      chunk('site', 'b.css', 0.5),
      folderDone('site'),
    ]);
    expect(list.map((e) => [e.id, e.filename, e.status, e.details])).toEqual([
      ['site', 'b.css', 'finished', 'Upload completed'],
      ['other', 'x.bin', 'downloading', 'Uploading x.bin'],
    ]);
  });

  it('keeps the bar width and the error text once failed', () => {
    const list = feed([chunk('big.iso', 'big.iso', 0.4), failure('big.iso', 'big.iso', 'no space'), chunk('big.iso', '', 0.5)]);
    expect(list[0]).toMatchObject({ status: 'uploading', progress: 0.5, error: 'no space', filename: 'big.iso' });
    expect(feed([failure('x', 'x', 'boom')])[0]!.progress).toBeUndefined();
  });

  it('groups an event without a root name under General', () => {
    const list = feed([{ root_name: '', filename: '', status: 'uploading', progress: 0, details: '' }]);
    expect(list[0]).toMatchObject({ id: 'General', filename: '' });
  });

  it('expires a finished group only when no later event came', () => {
    const list = feed([chunk('d', 'a', 0.5), fileDone('d', 'a'), chunk('d', 'b', 0.1)]);
    expect(expireTransfer(list, 'd', 2)).toBe(list);
    expect(expireTransfer(list, 'd', 3)).toBe(list);
    const finished = applyTransfer(list, folderDone('d'), 4);
    expect(expireTransfer(finished, 'd', 4)).toEqual([]);
  });
});

describe('TransferPanel', () => {
  let fake: FakeNative;
  beforeEach(() => {
    vi.useFakeTimers();
    fake = new FakeNative().install();
  });
  afterEach(() => {
    cleanup();
    vi.useRealTimers();
  });

  async function mount() {
    const view = render(<TransferPanel />);
    await act(async () => {});
    const send = (p: TransferProgress) => act(() => fake.emit('transfer-progress', p));
    return { ...view, send };
  }

  it('shows nothing while empty, then a bar per group, removed 4 s after its end', async () => {
    const { container, send } = await mount();
    expect(container.innerHTML).toBe('');
    send(chunk('f.bin', 'f.bin', 0.25));
    expect(container.querySelector('.transfer-header')?.textContent).toBe('Transfers');
    expect((container.querySelector('.progress-bar-fill') as HTMLElement).style.width).toBe('25%');
    expect(container.querySelector('.progress-bar-fill')?.className).toBe('progress-bar-fill uploading');
    expect(container.querySelector('.animate-spin')).not.toBeNull();
    send(fileDone('f.bin', 'f.bin'));
    expect(container.querySelector('.status-text')?.textContent).toBe('finished');
    expect(container.querySelector('.text-green-500')).not.toBeNull();
    act(() => vi.advanceTimersByTime(3999));
    expect(container.querySelector('.transfer-item')).not.toBeNull();
    act(() => vi.advanceTimersByTime(1));
    expect(container.innerHTML).toBe('');
  });

  it('keeps a folder transfer through its files and a failure until Clear', async () => {
    const { container, send, getByTitle } = await mount();
    send(chunk('dir', 'a', 0));
    send(fileDone('dir', 'a'));
    act(() => vi.advanceTimersByTime(2000));
    send(chunk('dir', 'b', 0.5));
    act(() => vi.advanceTimersByTime(3000));
    expect(container.querySelector('.transfer-filename')?.textContent).toBe('b');
    send(failure('dir', 'b', '[SFTP(4)] failure'));
    act(() => vi.advanceTimersByTime(60_000));
    expect(container.querySelector('.transfer-error')?.textContent).toBe('[SFTP(4)] failure');
    expect(container.querySelector('.progress-bar-fill')?.className).toBe('progress-bar-fill error');
    expect((container.querySelector('.progress-bar-fill') as HTMLElement).style.width).toBe('50%');
    fireEvent.click(getByTitle('Clear'));
    expect(container.innerHTML).toBe('');
  });

  it('shows a strange status without an icon and names an empty group General', async () => {
    const { container, send } = await mount();
    send({ root_name: '', filename: '', status: 'queued', details: 'later' } as unknown as TransferProgress);
    expect(container.querySelector('.transfer-filename')?.textContent).toBe('General');
    expect(container.querySelector('.transfer-status svg')).toBeNull();
    expect(container.querySelector('.progress-bar-fill')?.className).toBe('progress-bar-fill queued');
  });

  it('stops listening when unmounted', async () => {
    const { unmount } = await mount();
    expect(fake.listenerCount()).toBe(1);
    unmount();
    await act(async () => {});
    expect(fake.listenerCount()).toBe(0);
  });
});

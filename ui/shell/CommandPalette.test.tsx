import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { CommandPalette } from './CommandPalette';
import { paletteView } from './paletteEntries';

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const names = (v: ReturnType<typeof paletteView>) => v.groups.map((g) => [g.group, g.entries.map((e) => e.name)]);

describe('paletteView', () => {
  const NAV = ['Dashboard', 'File Explorer', 'Smart Terminal', 'TermHub', 'Process Manager', 'Port Scanner', 'Log Viewer', 'Snippets', 'Settings'];
  it.each([
    ['', [['Navigate', NAV], ['Actions', ['Disconnect']]]],
    ['   ', [['Navigate', NAV], ['Actions', ['Disconnect']]]],
    ['term', [['Navigate', ['Smart Terminal', 'TermHub']]]],
    ['actions', [['Actions', ['Disconnect']]]],
    ['REMOTE', [['Navigate', ['File Explorer', 'Process Manager', 'Log Viewer']]]],
    ['term ', []],
    ['xyz', []],
    ['ssh', [['Actions', ['Disconnect']]]],
  ])('query %j shows %j', (query, expected) => {
    expect(names(paletteView(query, 0))).toEqual(expected);
  });

  it.each([
    ['', 0, 0],
    ['', 9, 9],
    ['', 42, 9],
    ['term', 5, 1],
    ['xyz', 3, 0],
    ['xyz', 0, 0],
  ])('query %j with selection %i keeps it at %i', (query, selected, expected) => {
    expect(paletteView(query, selected).selected).toBe(expected);
  });
});

function Host({ onAction, onClose }: { onAction: (a: string, v?: string) => void; onClose?: () => void }) {
  const [open, setOpen] = useState(true);
  return (
    <>
      <button onClick={() => setOpen(true)}>reopen</button>
      <CommandPalette isOpen={open} onClose={() => (onClose?.(), setOpen(false))} onAction={onAction} />
    </>
  );
}

const search = () => document.querySelector<HTMLInputElement>('.cmd-search-input')!;
const active = () => document.querySelector('.cmd-item.active .cmd-item-name')?.textContent;
const key = (k: string) => fireEvent.keyDown(search(), { key: k });

describe('CommandPalette', () => {
  it('focuses the search 50 ms after opening, moves with the arrows and runs the entry on Enter after closing', () => {
    vi.useFakeTimers();
    const calls: string[] = [];
    render(<Host onAction={(a, v) => calls.push(`${a}:${v}`)} onClose={() => calls.push('close')} />);
    expect(document.activeElement).not.toBe(search());
    act(() => vi.advanceTimersByTime(50));
    expect(document.activeElement).toBe(search());
    expect(active()).toBe('Dashboard');
    key('ArrowUp');
    expect(active()).toBe('Dashboard');
    key('ArrowDown');
    key('ArrowDown');
    expect(active()).toBe('Smart Terminal');
    // Typing resets the highlight to the first shown entry.
    fireEvent.change(search(), { target: { value: 'e' } });
    expect(active()).toBe('Dashboard');
    fireEvent.change(search(), { target: { value: 'disc' } });
    key('ArrowDown');
    expect(active()).toBe('Disconnect');
    key('Enter');
    expect(document.querySelector('.cmd-palette')).toBeNull();
    expect(calls).toEqual(['close', 'disconnect:undefined']);
    // Opened again: the full list, the first entry highlighted.
    fireEvent.click(screen.getByText('reopen'));
    expect(search().value).toBe('');
    expect(active()).toBe('Dashboard');
    expect(document.querySelectorAll('.cmd-item')).toHaveLength(10);
  });

  it('shows the empty text for no match, where Enter and Arrow Down do nothing', () => {
    const onAction = vi.fn();
    render(<Host onAction={onAction} />);
    fireEvent.change(search(), { target: { value: 'xyz' } });
    expect(document.querySelector('.cmd-empty')!.textContent).toBe('No results for "xyz"');
    key('ArrowDown');
    key('Enter');
    expect(onAction).not.toHaveBeenCalled();
    expect(document.querySelector('.cmd-palette')).not.toBeNull();
  });

  it('hover selects, a click runs, Escape and the overlay close, the box does not', () => {
    const onAction = vi.fn();
    render(<Host onAction={onAction} />);
    fireEvent.mouseEnter(screen.getByText('Log Viewer').closest('.cmd-item')!);
    expect(active()).toBe('Log Viewer');
    fireEvent.click(screen.getByText('Settings'));
    expect(onAction).toHaveBeenCalledWith('setView', 'settings');
    fireEvent.click(screen.getByText('reopen'));
    fireEvent.click(document.querySelector('.cmd-palette')!);
    expect(document.querySelector('.cmd-palette')).not.toBeNull();
    key('Escape');
    expect(document.querySelector('.cmd-palette')).toBeNull();
    fireEvent.click(screen.getByText('reopen'));
    fireEvent.click(document.querySelector('.cmd-palette-overlay')!);
    expect(document.querySelector('.cmd-palette')).toBeNull();
    expect(onAction).toHaveBeenCalledTimes(1);
  });

  it('shows its key caps and placeholder', () => {
    render(<Host onAction={() => {}} />);
    expect(search().placeholder).toBe('Type a command or search...');
    expect(document.querySelector('.cmd-kbd')!.textContent).toBe('ESC');
    const hints = Array.from(document.querySelectorAll('.cmd-footer-hint'), (h) => h.textContent);
    expect(hints).toEqual(['↑↓ Navigate', '↵ Select', 'Esc Close']);
  });
});

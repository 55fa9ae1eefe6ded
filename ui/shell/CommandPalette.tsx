import { useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent } from 'react';
import CommandIcon from 'lucide-react/icons/command';
import { paletteView, type PaletteAction, type PaletteEntry } from './paletteEntries';
import './CommandPalette.css';

export type { PaletteAction } from './paletteEntries';
export { PALETTE_ENTRIES } from './paletteEntries';

interface Props {
  isOpen: boolean;
  onClose: () => void;
  onAction: (action: PaletteAction, value?: string) => void;
}

// The keyboard-first overlay: type to filter, Enter or a click runs the entry.
export function CommandPalette({ isOpen, onClose, onAction }: Props) {
  const [query, setQuery] = useState('');
  const [selected, setSelected] = useState(0);
  const input = useRef<HTMLInputElement>(null);
  const results = useRef<HTMLDivElement>(null);
  const { groups, shown, selected: current } = paletteView(query, selected);

  useEffect(() => {
    if (!isOpen) return;
    setQuery('');
    setSelected(0);
    const t = setTimeout(() => input.current?.focus(), 50);
    return () => clearTimeout(t);
  }, [isOpen]);

  useEffect(() => {
    if (current !== selected) setSelected(current);
  }, [current, selected]);

  useLayoutEffect(() => {
    results.current?.querySelector('.cmd-item.active')?.scrollIntoView?.({ block: 'nearest' });
  }, [current, isOpen]);

  if (!isOpen) return null;

  const run = (entry: PaletteEntry) => {
    onClose();
    if (entry.action === 'setView') onAction('setView', entry.value);
    else onAction('disconnect');
  };

  const onKeyDown = (e: KeyboardEvent) => {
    switch (e.key) {
      case 'ArrowDown':
        e.preventDefault();
        setSelected(Math.min(current + 1, shown.length - 1));
        break;
      case 'ArrowUp':
        e.preventDefault();
        setSelected(Math.max(current - 1, 0));
        break;
      case 'Enter':
        e.preventDefault();
        if (shown[current]) run(shown[current]);
        break;
      case 'Escape':
        e.preventDefault();
        onClose();
        break;
    }
  };

  let position = 0;
  return (
    <div className="cmd-palette-overlay" onClick={onClose}>
      <div className="cmd-palette" onClick={(e) => e.stopPropagation()} onKeyDown={onKeyDown}>
        <div className="cmd-search-bar">
          <CommandIcon size={18} color="#6b7280" />
          <input
            ref={input}
            className="cmd-search-input"
            placeholder="Type a command or search..."
            value={query}
            onChange={(e) => {
              setQuery(e.target.value);
              setSelected(0);
            }}
          />
          <span className="cmd-kbd">ESC</span>
        </div>
        <div className="cmd-results" ref={results}>
          {shown.length === 0 ? (
            <div className="cmd-empty">No results for "{query}"</div>
          ) : (
            groups.map(({ group, entries }) => (
              <div key={group} className="cmd-group">
                <div className="cmd-group-label">{group}</div>
                {entries.map((entry) => {
                  const at = position++;
                  const Icon = entry.icon;
                  return (
                    <div
                      key={entry.id}
                      className={`cmd-item${at === current ? ' active' : ''}`}
                      onMouseEnter={() => setSelected(at)}
                      onClick={() => run(entry)}
                    >
                      <div className="cmd-item-icon">
                        <Icon size={16} />
                      </div>
                      <div className="cmd-item-text">
                        <span className="cmd-item-name">{entry.name}</span>
                        <span className="cmd-item-desc">{entry.desc}</span>
                      </div>
                    </div>
                  );
                })}
              </div>
            ))
          )}
        </div>
        <div className="cmd-footer">
          <span className="cmd-footer-hint">
            <kbd>↑↓</kbd> Navigate
          </span>
          <span className="cmd-footer-hint">
            <kbd>↵</kbd> Select
          </span>
          <span className="cmd-footer-hint">
            <kbd>Esc</kbd> Close
          </span>
        </div>
      </div>
    </div>
  );
}

export default CommandPalette;

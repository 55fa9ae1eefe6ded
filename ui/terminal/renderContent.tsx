import type { ReactNode } from 'react';
import Copy from 'lucide-react/icons/copy';
import Play from 'lucide-react/icons/play';
import { cleanCommandText, isShellBlock, splitFencedBlocks } from './commandPlan';

export interface ContentActions {
  copy(text: string): void;
  run(text: string): void;
  // A run is under way: nothing else may be typed into the terminal.
  runDisabled: boolean;
}

// A message as the assistant wrote it: plain text with its line breaks, and code panels for
// fenced blocks. Everything is a text node; nothing in a reply is read as markup.
export function renderContent(content: string, actions: ContentActions): ReactNode[] {
  return splitFencedBlocks(content).map((part, i) => {
    if (part.kind === 'text')
      return (
        <span key={i} className="tw-text">
          {part.text}
        </span>
      );
    const shell = isShellBlock(part.tag);
    return (
      <div key={i} className="tw-code-block">
        <div className="tw-code-header">
          <span className="tw-code-label">{shell ? 'BASH' : part.tag}</span>
          <div className="tw-code-actions">
            <button type="button" className="tw-icon-btn" title="Copy" onClick={() => actions.copy(part.text)}>
              <Copy size={14} />
            </button>
            {shell && (
              <button
                type="button"
                className="tw-icon-btn run"
                title="Run"
                disabled={actions.runDisabled}
                onClick={() => actions.run(cleanCommandText(part.text))}
              >
                <Play size={14} />
              </button>
            )}
          </div>
        </div>
        <pre className="tw-code-content">{part.text}</pre>
      </div>
    );
  });
}

// The assistant panel's fixed pieces: its header, the empty timeline's suggestions, the
// bubble of the reply being streamed, and the input bar.
import Bot from 'lucide-react/icons/bot';
import Columns2 from 'lucide-react/icons/columns-2';
import LoaderCircle from 'lucide-react/icons/loader-circle';
import RotateCcw from 'lucide-react/icons/rotate-ccw';
import Rows2 from 'lucide-react/icons/rows-2';
import Send from 'lucide-react/icons/send';
import Sparkles from 'lucide-react/icons/sparkles';
import X from 'lucide-react/icons/x';
import type { TerminalLayout } from '../shell/viewProps';

const SUGGESTIONS: [string, string][] = [
  ['Check disk & memory', 'Check disk usage and memory stats'],
  ['Install nginx', 'Install and configure nginx'],
  ['Docker status', 'Show running Docker containers and their resource usage'],
];

const LAYOUTS: [TerminalLayout, string, typeof Columns2][] = [
  ['side-by-side', 'Side by Side', Columns2],
  ['stacked', 'Stacked', Rows2],
];

export function AssistantHeader({ layout, onLayoutChange, onReset, onClose }: {
  layout: TerminalLayout;
  onLayoutChange: (layout: TerminalLayout) => void;
  onReset: () => void;
  onClose: () => void;
}) {
  return (
    <div className="tw-header">
      <div className="tw-header-left">
        <Sparkles size={18} color="#79c0ff" />
        <span className="tw-title">Tarnwick</span>
        <span className="tw-badge">AI Terminal</span>
      </div>
      <div className="tw-header-right">
        <div className="tw-layout-toggle">
          {LAYOUTS.map(([value, title, Icon]) => (
            <button
              key={value}
              type="button"
              className={`tw-layout-btn${layout === value ? ' active' : ''}`}
              title={title}
              onClick={() => onLayoutChange(value)}
            >
              <Icon size={14} />
            </button>
          ))}
        </div>
        <button type="button" className="tw-icon-btn" title="Reset Session" onClick={onReset}>
          <RotateCcw size={16} />
        </button>
        <button type="button" className="tw-icon-btn" title="Close" onClick={onClose}>
          <X size={16} />
        </button>
      </div>
    </div>
  );
}

export function EmptyState({ onPick }: { onPick: (text: string) => void }) {
  return (
    <div className="tw-empty-state">
      <Sparkles size={40} color="#30363d" />
      <h3>What would you like to do?</h3>
      <p>Describe a task and Tarnwick will generate commands for you to review and execute.</p>
      <div className="tw-suggestions">
        {SUGGESTIONS.map(([label, text]) => (
          <button key={label} type="button" className="tw-suggestion" onClick={() => onPick(text)}>
            {label}
          </button>
        ))}
      </div>
    </div>
  );
}

export function ThinkingBubble({ text }: { text: string }) {
  return (
    <div className="tw-timeline-entry ai-message">
      <div className="tw-ai-bubble streaming">
        <Sender />
        {text === '' ? (
          <div className="tw-typing">
            <LoaderCircle size={14} className="animate-spin" />
            <span>Thinking...</span>
          </div>
        ) : (
          <div className="tw-stream-text">{text}</div>
        )}
      </div>
    </div>
  );
}

export function AssistantInput({ text, thinking, onChange, onSubmit }: {
  text: string;
  thinking: boolean;
  onChange: (text: string) => void;
  onSubmit: () => void;
}) {
  return (
    <div className="tw-input-bar">
      <input
        className="tw-input"
        value={text}
        disabled={thinking}
        placeholder={thinking ? 'Tarnwick is thinking...' : 'Describe what you want to do...'}
        onChange={(e) => onChange(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === 'Enter' && !e.shiftKey) {
            e.preventDefault();
            onSubmit();
          }
        }}
      />
      <button
        type="button"
        className="tw-send-btn"
        title="Send"
        disabled={thinking || text.trim() === ''}
        onClick={onSubmit}
      >
        <Send size={16} />
      </button>
    </div>
  );
}

export function Sender() {
  return (
    <div className="tw-ai-sender">
      <Bot size={14} />
      <span>Tarnwick</span>
    </div>
  );
}

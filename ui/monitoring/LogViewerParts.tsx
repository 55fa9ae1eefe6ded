// The log viewer's header (sources and toolbar) and its analysis panel.
import Bot from 'lucide-react/icons/bot';
import LoaderCircle from 'lucide-react/icons/loader-circle';
import Pause from 'lucide-react/icons/pause';
import Play from 'lucide-react/icons/play';
import RefreshCw from 'lucide-react/icons/refresh-cw';
import ScrollText from 'lucide-react/icons/scroll-text';
import Trash2 from 'lucide-react/icons/trash-2';
import X from 'lucide-react/icons/x';
import { SearchField } from '../shell/parts';
import { LINE_COUNTS, LOG_PRESETS } from './logs';
import type { LogAnalysis } from './useLogAnalysis';

export interface LogHeaderProps {
  shownCount: number;
  path: string;
  onPreset: (path: string) => void;
  customPath: string;
  onCustomPath: (typed: string) => void;
  onGo: () => void;
  filter: string;
  onFilter: (filter: string) => void;
  count: number;
  onCount: (count: number) => void;
  paused: boolean;
  onTogglePause: () => void;
  onClear: () => void;
  analyzeDisabled: boolean;
  onAnalyze: () => void;
  loading: boolean;
  onRefresh: () => void;
}

function LogToolbar(props: LogHeaderProps) {
  const { paused, loading } = props;
  return (
    <div className="lv-toolbar">
      <div className="lv-custom-path">
        <input
          type="text"
          className="mono"
          placeholder="Custom log path..."
          value={props.customPath}
          onChange={(e) => props.onCustomPath(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter') props.onGo();
          }}
        />
        <button type="button" disabled={!props.customPath.trim()} onClick={props.onGo}>
          Go
        </button>
      </div>
      <SearchField className="lv-filter" clearClassName="lv-clear" placeholder="Filter lines..." value={props.filter} onChange={props.onFilter} />
      <select className="lv-line-select" value={props.count} onChange={(e) => props.onCount(Number(e.target.value))}>
        {LINE_COUNTS.map((n) => (
          <option key={n} value={n}>
            {n} lines
          </option>
        ))}
      </select>
      <button type="button" className={`lv-btn${paused ? ' active' : ''}`} title={paused ? 'Resume' : 'Pause'} onClick={props.onTogglePause}>
        {paused ? <Play size={14} /> : <Pause size={14} />}
      </button>
      <button type="button" className="lv-btn" title="Clear" onClick={props.onClear}>
        <Trash2 size={14} />
      </button>
      <button type="button" className="lv-btn ai-btn" title="AI Analyze" disabled={props.analyzeDisabled} onClick={props.onAnalyze}>
        <Bot size={14} /> Analyze
      </button>
      <button type="button" className="lv-btn" title="Refresh" disabled={loading} onClick={props.onRefresh}>
        <RefreshCw size={14} className={loading ? 'spin' : undefined} />
      </button>
    </div>
  );
}

export function LogHeader(props: LogHeaderProps) {
  return (
    <div className="lv-header">
      <div className="lv-title-row">
        <ScrollText size={20} className="lv-icon" />
        <h2 className="lv-title">Log Viewer</h2>
        <span className="lv-count">{props.shownCount} lines</span>
      </div>
      <div className="lv-presets">
        {LOG_PRESETS.map((preset) => (
          <button
            key={preset.path}
            type="button"
            className={`lv-preset-btn${preset.path === props.path ? ' active' : ''}`}
            onClick={() => props.onPreset(preset.path)}
          >
            {preset.label}
          </button>
        ))}
      </div>
      <LogToolbar {...props} />
    </div>
  );
}

export function LogAnalysisPanel({ analysis, onClose }: { analysis: LogAnalysis; onClose: () => void }) {
  return (
    <div className="lv-ai-panel">
      <div className="lv-ai-header">
        <span className="lv-ai-title">
          <Bot size={16} className="lv-icon" />
          <span> AI Log Analysis</span>
        </span>
        <button type="button" className="lv-ai-close" onClick={onClose}>
          <X size={14} />
        </button>
      </div>
      <div className="lv-ai-body">
        {analysis.loading && !analysis.text && (
          <div className="lv-ai-loading">
            <LoaderCircle size={16} className="animate-spin" /> Analyzing logs...
          </div>
        )}
        {analysis.error && <div className="lv-ai-error">Error: {analysis.error}</div>}
        {analysis.text && <div className="lv-ai-text">{analysis.text}</div>}
      </div>
    </div>
  );
}

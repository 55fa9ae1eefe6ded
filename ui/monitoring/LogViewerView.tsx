// The log viewer: the last lines of a host log or of the journal, coloured by severity,
// filtered, held still while paused, and analysed by the assistant on request.
import { useEffect, useRef, useState } from 'react';
import Bot from 'lucide-react/icons/bot';
import LoaderCircle from 'lucide-react/icons/loader-circle';
import Pause from 'lucide-react/icons/pause';
import Play from 'lucide-react/icons/play';
import RefreshCw from 'lucide-react/icons/refresh-cw';
import ScrollText from 'lucide-react/icons/scroll-text';
import Search from 'lucide-react/icons/search';
import Trash2 from 'lucide-react/icons/trash-2';
import X from 'lucide-react/icons/x';
import { callCommand, errorText } from '../bridge';
import { requestAiStream } from '../bridge/aiStream';
import type { AiStreamRequest } from '../bridge/aiStream';
import { MAIN_SESSION_ID } from '../shell/session';
import {
  analysisMessage,
  classifyLogLine,
  JOURNAL_PATH,
  LINE_COUNTS,
  LOG_PRESETS,
  logCommandFor,
  outputLines,
  visibleLines,
} from './logs';
import './monitoring.css';

export interface LogAnalysis {
  text: string;
  loading: boolean;
  error: string | null;
}

export default function LogViewerView() {
  const [lines, setLines] = useState<string[]>([]);
  const [held, setHeld] = useState<string[]>([]);
  const [loading, setLoading] = useState(false);
  const [path, setPath] = useState('/var/log/syslog');
  const [customPath, setCustomPath] = useState('');
  const [count, setCount] = useState(100);
  const [filter, setFilter] = useState('');
  const [paused, setPaused] = useState(false);
  const [analysis, setAnalysis] = useState<LogAnalysis | null>(null);
  // Forces a read of the current source (Refresh).
  const [refreshTick, setRefreshTick] = useState(0);
  // This view's analysis request is under way (Analyze is disabled meanwhile).
  const [streaming, setStreaming] = useState(false);
  // Only the newest read is applied: a slow read of an old source must not fill the
  // display under the new source's name.
  const readSeq = useRef(0);
  const stream = useRef<AiStreamRequest | null>(null);
  const logRef = useRef<HTMLDivElement>(null);

  useEffect(() => {
    const seq = ++readSeq.current;
    const heldWhilePaused = paused;
    setLoading(true);
    callCommand('exec_ssh_command', { sessionId: MAIN_SESSION_ID, command: logCommandFor(path, count) }).then(
      (output) => {
        if (seq !== readSeq.current) return;
        const read = outputLines(String(output));
        if (heldWhilePaused) setHeld(read);
        else setLines(read);
        setLoading(false);
      },
      (e) => {
        if (seq !== readSeq.current) return;
        setLines([`Error: ${errorText(e)}`]);
        setLoading(false);
      },
    );
  }, [path, count, paused, refreshTick]);

  useEffect(() => {
    if (!paused && logRef.current) logRef.current.scrollTop = logRef.current.scrollHeight;
  }, [lines, paused]);

  useEffect(() => () => stream.current?.detach(), []);

  function togglePause() {
    if (paused && held.length > 0) {
      setLines(held);
      setHeld([]);
    }
    setPaused(!paused);
  }

  function refresh() {
    if (paused) togglePause();
    setRefreshTick((t) => t + 1);
  }

  function goToCustomPath() {
    const typed = customPath.trim();
    if (typed) setPath(typed);
  }

  function analyzeLogs() {
    if (lines.length === 0 || stream.current) return;
    setAnalysis({ text: '', loading: true, error: null });
    setStreaming(true);
    const content = analysisMessage(filter ? visibleLines(lines, filter) : lines);
    let ended = false;
    const finish = () => {
      ended = true;
      stream.current = null;
      setStreaming(false);
    };
    const request = requestAiStream([{ role: 'user', content }], {
      onChunk: (piece) => setAnalysis((a) => a && { ...a, text: a.text + piece, loading: false }),
      onDone: () => {
        finish();
        setAnalysis((a) => a && { ...a, loading: false });
      },
      onError: (text) => {
        finish();
        setAnalysis((a) => a && { text: '', loading: false, error: text });
      },
    });
    if (!ended) stream.current = request;
  }

  // Closing the panel drops the rest of a reply that is still streaming.
  function closeAnalysis() {
    stream.current?.detach();
    stream.current = null;
    setStreaming(false);
    setAnalysis(null);
  }

  const visible = visibleLines(lines, filter);

  return (
    <div className="lv-container">
      <div className="lv-header">
        <div className="lv-title-row">
          <ScrollText size={20} className="lv-icon" />
          <h2 className="lv-title">Log Viewer</h2>
          <span className="lv-count">{visible.length} lines</span>
        </div>
        <div className="lv-presets">
          {LOG_PRESETS.map((preset) => (
            <button
              key={preset.path}
              type="button"
              className={`lv-preset-btn${preset.path === path ? ' active' : ''}`}
              onClick={() => {
                setPath(preset.path);
                setCustomPath('');
              }}
            >
              {preset.label}
            </button>
          ))}
        </div>
        <div className="lv-toolbar">
          <div className="lv-custom-path">
            <input
              type="text"
              className="mono"
              placeholder="Custom log path..."
              value={customPath}
              onChange={(e) => setCustomPath(e.target.value)}
              onKeyDown={(e) => {
                if (e.key === 'Enter') goToCustomPath();
              }}
            />
            <button type="button" disabled={!customPath.trim()} onClick={goToCustomPath}>
              Go
            </button>
          </div>
          <div className="lv-filter">
            <Search size={14} />
            <input type="text" placeholder="Filter lines..." value={filter} onChange={(e) => setFilter(e.target.value)} />
            {filter && (
              <button type="button" className="lv-clear" onClick={() => setFilter('')}>
                <X size={12} />
              </button>
            )}
          </div>
          <select className="lv-line-select" value={count} onChange={(e) => setCount(Number(e.target.value))}>
            {LINE_COUNTS.map((n) => (
              <option key={n} value={n}>
                {n} lines
              </option>
            ))}
          </select>
          <button type="button" className={`lv-btn${paused ? ' active' : ''}`} title={paused ? 'Resume' : 'Pause'} onClick={togglePause}>
            {paused ? <Play size={14} /> : <Pause size={14} />}
          </button>
          <button type="button" className="lv-btn" title="Clear" onClick={() => setLines([])}>
            <Trash2 size={14} />
          </button>
          <button
            type="button"
            className="lv-btn ai-btn"
            title="AI Analyze"
            disabled={loading || lines.length === 0 || streaming}
            onClick={analyzeLogs}
          >
            <Bot size={14} /> Analyze
          </button>
          <button type="button" className="lv-btn" title="Refresh" disabled={loading} onClick={refresh}>
            <RefreshCw size={14} className={loading ? 'spin' : undefined} />
          </button>
        </div>
      </div>

      {analysis && (
        <div className="lv-ai-panel">
          <div className="lv-ai-header">
            <span className="lv-ai-title">
              <Bot size={16} className="lv-icon" />
              <span> AI Log Analysis</span>
            </span>
            <button type="button" className="lv-ai-close" onClick={closeAnalysis}>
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
      )}

      <div className="lv-log" ref={logRef}>
        {visible.map((line, i) => {
          const severity = classifyLogLine(line);
          return (
            <div key={i} className={`lv-line${severity ? ` ${severity}` : ''}`}>
              <span className="lv-line-num">{i + 1}</span>
              <span className="lv-line-text">{line}</span>
            </div>
          );
        })}
        {visible.length === 0 && !loading && <div className="lv-empty">No log lines to display</div>}
      </div>

      <div className="lv-status">
        <span className="lv-path-display">{path === JOURNAL_PATH ? 'journalctl' : path}</span>
        <span className={`lv-status-dot ${paused ? 'paused' : 'live'}`} />
        <span>{paused ? 'Paused' : 'Live'}</span>
      </div>
    </div>
  );
}

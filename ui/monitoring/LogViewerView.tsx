// The log viewer: the last lines of a host log or of the journal, coloured by severity,
// filtered, held still while paused, and analysed by the assistant on request.
import { useEffect, useRef, useState } from 'react';
import { errorText } from '../bridge';
import { runOnHost } from '../shell/host';
import { useLatestOnly } from '../shell/hooks';
import { LogAnalysisPanel, LogHeader } from './LogViewerParts';
import { classifyLogLine, JOURNAL_PATH, logCommandFor, outputLines, visibleLines } from './logs';
import { useLogAnalysis } from './useLogAnalysis';
import './monitoring.css';

export type { LogAnalysis } from './useLogAnalysis';

export default function LogViewerView() {
  const [lines, setLines] = useState<string[]>([]);
  const [held, setHeld] = useState<string[]>([]);
  const [loading, setLoading] = useState(false);
  const [path, setPath] = useState('/var/log/syslog');
  const [customPath, setCustomPath] = useState('');
  const [count, setCount] = useState(100);
  const [filter, setFilter] = useState('');
  const [paused, setPaused] = useState(false);
  // Forces a read of the current source (Refresh).
  const [refreshTick, setRefreshTick] = useState(0);
  // Only the newest read is applied: a slow read of an old source must not fill the
  // display under the new source's name.
  const beginRead = useLatestOnly();
  const { analysis, streaming, analyze, close: closeAnalysis } = useLogAnalysis();
  const logRef = useRef<HTMLDivElement>(null);

  useEffect(() => {
    const current = beginRead();
    const heldWhilePaused = paused;
    setLoading(true);
    runOnHost(logCommandFor(path, count)).then(
      (output) => {
        if (!current()) return;
        const read = outputLines(String(output));
        if (heldWhilePaused) setHeld(read);
        else setLines(read);
        setLoading(false);
      },
      (e) => {
        if (!current()) return;
        setLines([`Error: ${errorText(e)}`]);
        setLoading(false);
      },
    );
  }, [beginRead, path, count, paused, refreshTick]);

  useEffect(() => {
    if (!paused && logRef.current) logRef.current.scrollTop = logRef.current.scrollHeight;
  }, [lines, paused]);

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

  const visible = visibleLines(lines, filter);

  return (
    <div className="lv-container">
      <LogHeader
        shownCount={visible.length}
        path={path}
        onPreset={(preset) => {
          setPath(preset);
          setCustomPath('');
        }}
        customPath={customPath}
        onCustomPath={setCustomPath}
        onGo={goToCustomPath}
        filter={filter}
        onFilter={setFilter}
        count={count}
        onCount={setCount}
        paused={paused}
        onTogglePause={togglePause}
        onClear={() => setLines([])}
        analyzeDisabled={loading || lines.length === 0 || streaming}
        onAnalyze={() => analyze(lines, filter)}
        loading={loading}
        onRefresh={refresh}
      />

      {analysis && <LogAnalysisPanel analysis={analysis} onClose={closeAnalysis} />}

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

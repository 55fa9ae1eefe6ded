// The assistant's analysis of the log viewer's lines: one request at a time, its reply shown
// as it streams, dropped when the panel closes or the view goes.
import { useEffect, useRef, useState } from 'react';
import { requestAiStream } from '../bridge/aiStream';
import type { AiStreamRequest } from '../bridge/aiStream';
import { analysisMessage, visibleLines } from './logs';

export interface LogAnalysis {
  text: string;
  loading: boolean;
  error: string | null;
}

export function useLogAnalysis() {
  const [analysis, setAnalysis] = useState<LogAnalysis | null>(null);
  // This view's analysis request is under way (Analyze is disabled meanwhile).
  const [streaming, setStreaming] = useState(false);
  const stream = useRef<AiStreamRequest | null>(null);

  useEffect(() => () => stream.current?.detach(), []);

  // The lines shown under the filter are sent; nothing is sent while there are no lines.
  function analyze(lines: string[], filter: string) {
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
  function close() {
    stream.current?.detach();
    stream.current = null;
    setStreaming(false);
    setAnalysis(null);
  }

  return { analysis, streaming, analyze, close };
}

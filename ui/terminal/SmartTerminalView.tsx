import { useCallback, useEffect, useRef, useState, type RefObject } from 'react';
import type { Terminal } from '@xterm/xterm';
import Sparkles from 'lucide-react/icons/sparkles';
import Columns2 from 'lucide-react/icons/columns-2';
import Rows2 from 'lucide-react/icons/rows-2';
import RotateCcw from 'lucide-react/icons/rotate-ccw';
import X from 'lucide-react/icons/x';
import Send from 'lucide-react/icons/send';
import Bot from 'lucide-react/icons/bot';
import LoaderCircle from 'lucide-react/icons/loader-circle';
import { callCommand, errorText } from '../bridge';
import { requestAiStream, type AiStreamRequest } from '../bridge/aiStream';
import type { AiConfig, ChatMessage } from '../bridge/types';
import { askConfirm } from '../shell/dialogs';
import { copyText } from '../shell/clipboard';
import { MAIN_SESSION_ID } from '../shell/session';
import { useMainSession } from '../shell/mainSession';
import { cleanCommandText, parseCommandPlan, type PlanStep } from './commandPlan';
import { PlanRunner, secureRandomDigits } from './planRun';
import { ErrorCard, PlanCard, type PlanCardActions } from './PlanCard';
import { renderContent } from './renderContent';
import { DEFAULT_SYSTEM_PROMPT } from './systemPrompt';
import type { NewEntry, TimelineEntry } from './timeline';
import './smartTerminal.css';

const SCREEN_LINES = 100;

const SUGGESTIONS: [string, string][] = [
  ['Check disk & memory', 'Check disk usage and memory stats'],
  ['Install nginx', 'Install and configure nginx'],
  ['Docker status', 'Show running Docker containers and their resource usage'],
];

// The last 100 rows of the emulator's active buffer (the alternate screen while a
// full-screen program runs), each with its trailing white space removed.
export function captureScreen(xtermRef: RefObject<Terminal | null>): string {
  const term = xtermRef.current;
  if (!term) return '';
  const buffer = term.buffer.active;
  const n = buffer.length;
  let text = '';
  for (let i = Math.max(0, n - SCREEN_LINES); i < n; i++)
    text += `${(buffer.getLine(i)?.translateToString(true) ?? '').replace(/\s+$/, '')}\n`;
  return text;
}

function requestMessage(screen: string, text: string): string {
  return `Here is my current terminal screen context (last 100 lines):\n\n\`\`\`\n${screen}\n\`\`\`\n\nUser: ${text}`;
}

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

const sendToMainTerminal = (input: string) => callCommand('send_ssh_input', { sessionId: MAIN_SESSION_ID, input });

export function SmartTerminalView() {
  const { xtermRef, closeView: onClose, layout, setLayout: onLayoutChange, connections: mainConnections } = useMainSession();
  const [inputText, setInputText] = useState('');
  const [timeline, setTimelineState] = useState<TimelineEntry[]>([]);
  const [isThinking, setIsThinking] = useState(false);
  const [streamText, setStreamText] = useState('');
  const [executingPlan, setExecutingPlan] = useState<string | null>(null);
  const [runBusy, setRunBusy] = useState(false);

  // What replies, runs and timers read: always the current value, never a render's copy.
  const timelineRef = useRef<TimelineEntry[]>([]);
  const conversationRef = useRef<ChatMessage[]>([{ role: 'system', content: DEFAULT_SYSTEM_PROMPT }]);
  const isThinkingRef = useRef(false);
  const streamRef = useRef('');
  // Pieces arrive far faster than frames: the bubble is redrawn once a frame at most.
  const frameRef = useRef(0);
  const showStream = useCallback((text: string) => {
    cancelAnimationFrame(frameRef.current);
    frameRef.current = 0;
    setStreamText(text);
  }, []);
  const requestRef = useRef<AiStreamRequest | null>(null);
  const nextIdRef = useRef(0);
  const anchorRef = useRef<HTMLDivElement>(null);

  const updateTimeline = useCallback((change: (entries: TimelineEntry[]) => TimelineEntry[]) => {
    timelineRef.current = change(timelineRef.current);
    setTimelineState(timelineRef.current);
  }, []);

  const appendEntry = useCallback(
    (entry: NewEntry) => {
      const id = `entry-${++nextIdRef.current}`;
      updateTimeline((entries) => [...entries, { ...entry, id } as TimelineEntry]);
    },
    [updateTimeline],
  );

  const updateSteps = useCallback(
    (planId: string, change: (steps: PlanStep[]) => PlanStep[]) =>
      updateTimeline((entries) =>
        entries.map((e) => (e.id === planId && e.type === 'plan' ? { ...e, commands: change(e.commands) } : e)),
      ),
    [updateTimeline],
  );

  const endThinking = useCallback(() => {
    isThinkingRef.current = false;
    streamRef.current = '';
    setIsThinking(false);
    showStream('');
    requestRef.current = null;
  }, [showStream]);

  const finishReply = useCallback(() => {
    const text = streamRef.current;
    if (text !== '') {
      const steps = parseCommandPlan(text);
      if (steps) appendEntry({ type: 'plan', commands: steps, rawContent: text });
      else appendEntry({ type: 'ai_message', content: text });
      conversationRef.current = [...conversationRef.current, { role: 'assistant', content: text }];
    }
    endThinking();
  }, [appendEntry, endThinking]);

  const sendRequest = useCallback(
    (text: string, show: boolean) => {
      if (isThinkingRef.current) return;
      const message = requestMessage(captureScreen(xtermRef), text);
      if (show) appendEntry({ type: 'prompt', text });
      conversationRef.current = [...conversationRef.current, { role: 'user', content: message }];
      isThinkingRef.current = true;
      streamRef.current = '';
      setIsThinking(true);
      showStream('');
      requestRef.current = requestAiStream(conversationRef.current, {
        onChunk: (piece) => {
          streamRef.current += piece;
          frameRef.current ||= requestAnimationFrame(() => showStream(streamRef.current));
        },
        onDone: finishReply,
        onError: (error) => {
          appendEntry({ type: 'ai_message', content: `Error: ${error}` });
          endThinking();
        },
      });
    },
    [xtermRef, appendEntry, finishReply, endThinking, showStream],
  );

  const runnerRef = useRef<PlanRunner | null>(null);
  if (!runnerRef.current) {
    runnerRef.current = new PlanRunner({
      sendInput: sendToMainTerminal,
      exec: (command) => callCommand<string>('exec_ssh_command', { sessionId: MAIN_SESSION_ID, command }),
      now: () => Date.now(),
      sleep,
      randomDigits: secureRandomDigits,
      confirm: askConfirm,
      planSteps: (id) => {
        const entry = timelineRef.current.find((e) => e.id === id);
        return entry?.type === 'plan' ? entry.commands : null;
      },
      updateStep: (id, index, patch) =>
        updateSteps(id, (steps) => steps.map((s, i) => (i === index ? { ...s, ...patch } : s))),
      appendEntry: (entry) => appendEntryRef.current(entry),
      captureScreen: () => captureScreen(xtermRef),
      sendRequest: (text, show) => sendRequestRef.current(text, show),
      changed: () => {
        setExecutingPlan(runnerRef.current!.executingPlan);
        setRunBusy(runnerRef.current!.busy);
      },
    });
  }
  const runner = runnerRef.current;
  const appendEntryRef = useRef(appendEntry);
  appendEntryRef.current = appendEntry;
  const sendRequestRef = useRef(sendRequest);
  sendRequestRef.current = sendRequest;

  // Creation: the system message from the settings; destruction voids any run and detaches
  // the reply under way.
  useEffect(() => {
    let alive = true;
    callCommand<AiConfig>('load_ai_config').then(
      (config) => {
        if (!alive || !config?.system_prompt) return;
        const [, ...rest] = conversationRef.current;
        conversationRef.current = [{ role: 'system', content: config.system_prompt }, ...rest];
      },
      (e) => console.error('[assistant] load_ai_config failed:', errorText(e)),
    );
    return () => {
      alive = false;
      cancelAnimationFrame(frameRef.current);
      runner.cancelRun();
      requestRef.current?.detach();
    };
  }, [runner]);

  // A new main-session connection (Reconnect) ends the run: later steps would run in a fresh
  // shell without the earlier ones' effects.
  const seenConnections = useRef(mainConnections);
  useEffect(() => {
    if (seenConnections.current === mainConnections) return;
    seenConnections.current = mainConnections;
    runner.newConnection();
  }, [mainConnections, runner]);

  useEffect(() => {
    anchorRef.current?.scrollIntoView?.({ behavior: 'smooth' });
  }, [timeline, isThinking, streamText]);

  const submit = () => {
    const text = inputText.trim();
    if (text === '' || isThinkingRef.current) return;
    setInputText('');
    sendRequest(text, true);
  };

  const resetSession = () => {
    runner.cancelRun();
    xtermRef.current?.clear();
    sendToMainTerminal('reset\n').catch(() => undefined);
    updateTimeline(() => []);
    setInputText('');
    streamRef.current = '';
    showStream('');
    conversationRef.current = conversationRef.current.slice(0, 1);
  };

  const copy = (text: string) => void copyText(text);
  const runText = (text: string) => void runner.runText(text);

  const planActions = (planId: string): PlanCardActions => {
    const steps = (change: (s: PlanStep[]) => PlanStep[]) => updateSteps(planId, change);
    const step = (index: number, change: (s: PlanStep) => PlanStep) =>
      steps((all) => all.map((s, i) => (i === index ? change(s) : s)));
    const store = (s: PlanStep): PlanStep => {
      const { draft, ...rest } = s;
      return { ...rest, text: cleanCommandText(draft ?? s.text), editing: false };
    };
    return {
      reject: () => updateTimeline((entries) => entries.filter((e) => e.id !== planId)),
      approve: () => {
        steps((all) => all.map((s) => (s.editing ? store(s) : s)));
        void runner.approvePlan(planId);
      },
      cancel: () => runner.cancelRun(),
      toggle: (i) => step(i, (s) => ({ ...s, enabled: !s.enabled })),
      edit: (i) => step(i, (s) => ({ ...s, editing: true, draft: s.text })),
      draft: (i, text) => step(i, (s) => ({ ...s, draft: text })),
      storeEdit: (i) => step(i, (s) => (s.editing ? store(s) : s)),
      cancelEdit: (i) =>
        step(i, (s) => {
          const { draft: _draft, ...rest } = s;
          return { ...rest, editing: false };
        }),
      remove: (i) => steps((all) => all.filter((_, j) => j !== i)),
      runStep: (i) => {
        const s = timelineRef.current.find((e) => e.id === planId);
        if (s?.type === 'plan' && s.commands[i]) runText(s.commands[i].text);
      },
      copy,
    };
  };

  const contentActions = { copy, run: runText, runDisabled: runBusy };

  return (
    <div className="tarnwick-container">
      <div className="tw-header">
        <div className="tw-header-left">
          <Sparkles size={18} color="#79c0ff" />
          <span className="tw-title">Tarnwick</span>
          <span className="tw-badge">AI Terminal</span>
        </div>
        <div className="tw-header-right">
          <div className="tw-layout-toggle">
            <button
              type="button"
              className={`tw-layout-btn${layout === 'side-by-side' ? ' active' : ''}`}
              title="Side by Side"
              onClick={() => onLayoutChange('side-by-side')}
            >
              <Columns2 size={14} />
            </button>
            <button
              type="button"
              className={`tw-layout-btn${layout === 'stacked' ? ' active' : ''}`}
              title="Stacked"
              onClick={() => onLayoutChange('stacked')}
            >
              <Rows2 size={14} />
            </button>
          </div>
          <button type="button" className="tw-icon-btn" title="Reset Session" onClick={resetSession}>
            <RotateCcw size={16} />
          </button>
          <button type="button" className="tw-icon-btn" title="Close" onClick={onClose}>
            <X size={16} />
          </button>
        </div>
      </div>
      <div className="tw-timeline">
        {timeline.length === 0 && !isThinking && (
          <div className="tw-empty-state">
            <Sparkles size={40} color="#30363d" />
            <h3>What would you like to do?</h3>
            <p>Describe a task and Tarnwick will generate commands for you to review and execute.</p>
            <div className="tw-suggestions">
              {SUGGESTIONS.map(([label, text]) => (
                <button key={label} type="button" className="tw-suggestion" onClick={() => setInputText(text)}>
                  {label}
                </button>
              ))}
            </div>
          </div>
        )}
        {timeline.map((entry) => (
          <div key={entry.id} className={`tw-timeline-entry ${entry.type.replace('_', '-')}`}>
            {entry.type === 'prompt' && <div className="tw-prompt-bubble">{entry.text}</div>}
            {entry.type === 'ai_message' && (
              <div className="tw-ai-bubble">
                <Sender />
                <div className="tw-ai-content">{renderContent(entry.content, contentActions)}</div>
              </div>
            )}
            {entry.type === 'plan' && (
              <PlanCard
                steps={entry.commands}
                executing={executingPlan === entry.id}
                runBusy={runBusy}
                actions={planActions(entry.id)}
              />
            )}
            {entry.type === 'error_recovery' && (
              <ErrorCard failedCommand={entry.failedCommand} exitCode={entry.exitCode} retryNum={entry.retryNum} />
            )}
          </div>
        ))}
        {isThinking && (
          <div className="tw-timeline-entry ai-message">
            <div className="tw-ai-bubble streaming">
              <Sender />
              {streamText === '' ? (
                <div className="tw-typing">
                  <LoaderCircle size={14} className="animate-spin" />
                  <span>Thinking...</span>
                </div>
              ) : (
                <div className="tw-stream-text">{streamText}</div>
              )}
            </div>
          </div>
        )}
        <div ref={anchorRef} />
      </div>
      <div className="tw-input-bar">
        <input
          className="tw-input"
          value={inputText}
          disabled={isThinking}
          placeholder={isThinking ? 'Tarnwick is thinking...' : 'Describe what you want to do...'}
          onChange={(e) => setInputText(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter' && !e.shiftKey) {
              e.preventDefault();
              submit();
            }
          }}
        />
        <button
          type="button"
          className="tw-send-btn"
          title="Send"
          disabled={isThinking || inputText.trim() === ''}
          onClick={submit}
        >
          <Send size={16} />
        </button>
      </div>
    </div>
  );
}

function Sender() {
  return (
    <div className="tw-ai-sender">
      <Bot size={14} />
      <span>Tarnwick</span>
    </div>
  );
}

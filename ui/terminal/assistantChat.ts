// The assistant's conversation with the model and its runs of plans on the main session:
// the timeline, the reply being streamed, and the plan runner bound to both.
import { useCallback, useEffect, useRef, useState, type RefObject } from 'react';
import type { Terminal } from '@xterm/xterm';
import { callCommand, errorText } from '../bridge';
import { requestAiStream, type AiStreamRequest } from '../bridge/aiStream';
import type { ChatMessage } from '../bridge/types';
import { askConfirm } from '../shell/dialogs';
import { runOnHost, sendInput } from '../shell/host';
import { useStateRef } from '../shell/hooks';
import { parseCommandPlan, type PlanStep } from './commandPlan';
import { PlanRunner, secureRandomDigits } from './planRun';
import { DEFAULT_SYSTEM_PROMPT } from './systemPrompt';
import type { NewEntry, TimelineEntry } from './timeline';

const SCREEN_LINES = 100;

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

// The timeline and the reply under way. What replies, runs and timers read is always the
// current value (the refs), never a render's copy.
function useConversation(xtermRef: RefObject<Terminal | null>) {
  const [timeline, updateTimeline, timelineRef] = useStateRef<TimelineEntry[]>([]);
  const [isThinking, setIsThinking, isThinkingRef] = useStateRef(false);
  const [streamText, setStreamText] = useState('');
  const conversationRef = useRef<ChatMessage[]>([{ role: 'system', content: DEFAULT_SYSTEM_PROMPT }]);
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
    streamRef.current = '';
    setIsThinking(false);
    showStream('');
    requestRef.current = null;
  }, [setIsThinking, showStream]);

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
    [xtermRef, isThinkingRef, setIsThinking, appendEntry, finishReply, endThinking, showStream],
  );

  // The timeline, the streamed text and the conversation after the system message are
  // dropped.
  const clear = useCallback(() => {
    updateTimeline(() => []);
    streamRef.current = '';
    showStream('');
    conversationRef.current = conversationRef.current.slice(0, 1);
  }, [updateTimeline, showStream]);

  return {
    timeline, timelineRef, updateTimeline, isThinking, isThinkingRef, streamText, appendEntry, updateSteps,
    sendRequest, clear, conversationRef, frameRef, requestRef,
  };
}

export type Conversation = ReturnType<typeof useConversation>;

// The conversation and the plan runner. Creation reads the system message from the settings;
// destruction voids any run and detaches the reply under way.
export function useAssistant(xtermRef: RefObject<Terminal | null>) {
  const chat = useConversation(xtermRef);
  const { timelineRef, updateSteps, conversationRef, frameRef, requestRef } = chat;
  const [executingPlan, setExecutingPlan] = useState<string | null>(null);
  const [runBusy, setRunBusy] = useState(false);
  const appendEntryRef = useRef(chat.appendEntry);
  appendEntryRef.current = chat.appendEntry;
  const sendRequestRef = useRef(chat.sendRequest);
  sendRequestRef.current = chat.sendRequest;

  const runnerRef = useRef<PlanRunner | null>(null);
  if (!runnerRef.current) {
    runnerRef.current = new PlanRunner({
      sendInput: (input) => sendInput(input),
      exec: (command) => runOnHost(command),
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

  useEffect(() => {
    let alive = true;
    callCommand('load_ai_config').then(
      (config) => {
        if (!alive || !config?.system_prompt) return;
        const [, ...rest] = conversationRef.current;
        conversationRef.current = [{ role: 'system', content: config.system_prompt }, ...rest];
      },
      (e) => console.error('[assistant] load_ai_config failed:', errorText(e)),
    );
    return () => {
      alive = false;
      // The refs hold the frame and the request of the moment: the ones to end are the latest.
      // eslint-disable-next-line react-hooks/exhaustive-deps -- a value ref, not a node
      cancelAnimationFrame(frameRef.current);
      runner.cancelRun();
      // eslint-disable-next-line react-hooks/exhaustive-deps -- a value ref, not a node
      requestRef.current?.detach();
    };
  }, [runner, conversationRef, frameRef, requestRef]);

  return { chat, runner, executingPlan, runBusy };
}

import { useEffect, useRef, useState } from 'react';
import { copyText } from '../shell/clipboard';
import { sendInput } from '../shell/host';
import { useMainSession } from '../shell/mainSession';
import { useAssistant } from './assistantChat';
import { cleanCommandText, type PlanStep } from './commandPlan';
import { ErrorCard, PlanCard, type PlanCardActions } from './PlanCard';
import { renderContent } from './renderContent';
import { AssistantHeader, AssistantInput, EmptyState, Sender, ThinkingBubble } from './SmartTerminalParts';
import './smartTerminal.css';

export { captureScreen } from './assistantChat';

export function SmartTerminalView() {
  const { xtermRef, closeView: onClose, layout, setLayout: onLayoutChange, connections: mainConnections } = useMainSession();
  const [inputText, setInputText] = useState('');
  const { chat, runner, executingPlan, runBusy } = useAssistant(xtermRef);
  const { timeline, timelineRef, updateTimeline, isThinking, isThinkingRef, streamText, updateSteps, sendRequest } = chat;
  const anchorRef = useRef<HTMLDivElement>(null);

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
    sendInput('reset\n').catch(() => undefined);
    chat.clear();
    setInputText('');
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
      <AssistantHeader layout={layout} onLayoutChange={onLayoutChange} onReset={resetSession} onClose={onClose} />
      <div className="tw-timeline">
        {timeline.length === 0 && !isThinking && <EmptyState onPick={setInputText} />}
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
        {isThinking && <ThinkingBubble text={streamText} />}
        <div ref={anchorRef} />
      </div>
      <AssistantInput text={inputText} thinking={isThinking} onChange={setInputText} onSubmit={submit} />
    </div>
  );
}

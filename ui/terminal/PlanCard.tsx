import { useEffect, useRef } from 'react';
import X from 'lucide-react/icons/x';
import Play from 'lucide-react/icons/play';
import CircleStop from 'lucide-react/icons/circle-stop';
import CircleCheck from 'lucide-react/icons/circle-check';
import CircleAlert from 'lucide-react/icons/circle-alert';
import Circle from 'lucide-react/icons/circle';
import ChevronRight from 'lucide-react/icons/chevron-right';
import LoaderCircle from 'lucide-react/icons/loader-circle';
import Pencil from 'lucide-react/icons/pencil';
import Trash2 from 'lucide-react/icons/trash-2';
import Copy from 'lucide-react/icons/copy';
import { MAX_FIXUP_ROUNDS } from './planRun';
import type { PlanStep } from './commandPlan';

export interface PlanCardActions {
  reject(): void;
  approve(): void;
  cancel(): void;
  toggle(index: number): void;
  edit(index: number): void;
  draft(index: number, text: string): void;
  storeEdit(index: number): void;
  cancelEdit(index: number): void;
  remove(index: number): void;
  runStep(index: number): void;
  copy(text: string): void;
}

interface PlanCardProps {
  steps: PlanStep[];
  executing: boolean;
  // Another plan is running (or about to): nothing more may be typed.
  runBusy: boolean;
  actions: PlanCardActions;
}

export function PlanCard({ steps, executing, runBusy, actions }: PlanCardProps) {
  const done = steps.every((s) => s.status === 'completed' || s.status === 'skipped');
  const failed = steps.some((s) => s.status === 'failed');
  const allPending = steps.every((s) => s.status === 'pending');
  const proposed = allPending && !executing;
  const classes = ['tw-plan-card', executing && 'executing', done && 'done', failed && 'has-error'].filter(Boolean);
  const icon = done ? (
    <CircleCheck size={16} className="icon-success" />
  ) : failed ? (
    <CircleAlert size={16} className="icon-error" />
  ) : executing ? (
    <LoaderCircle size={16} className="animate-spin icon-running" />
  ) : (
    <ChevronRight size={16} />
  );
  return (
    <div className={classes.join(' ')}>
      <div className="tw-plan-header">
        <div className="tw-plan-title">
          {icon}
          <span>{`Command Plan (${steps.length} steps)`}</span>
        </div>
        <div className="tw-plan-actions">
          {proposed && (
            <>
              <button type="button" className="tw-btn reject" onClick={actions.reject}>
                <X size={14} /> Reject
              </button>
              <button type="button" className="tw-btn approve" disabled={runBusy} onClick={actions.approve}>
                <Play size={14} /> Approve All
              </button>
            </>
          )}
          {executing && (
            <button type="button" className="tw-btn cancel" onClick={actions.cancel}>
              <CircleStop size={14} /> Cancel
            </button>
          )}
        </div>
      </div>
      <div className="tw-command-list">
        {steps.map((step, i) => (
          <StepRow key={i} step={step} index={i} executing={executing} runBusy={runBusy} actions={actions} />
        ))}
      </div>
    </div>
  );
}

function StepRow({
  step,
  index,
  executing,
  runBusy,
  actions,
}: {
  step: PlanStep;
  index: number;
  executing: boolean;
  runBusy: boolean;
  actions: PlanCardActions;
}) {
  const changeable = step.status === 'pending' && !executing;
  const classes = ['tw-command-item', step.status, !step.enabled && 'disabled'].filter(Boolean).join(' ');
  return (
    <div className={classes}>
      <div className="tw-cmd-left">
        {changeable ? (
          <button
            type="button"
            className="tw-checkbox"
            title={step.enabled ? 'Leave out' : 'Include'}
            onClick={() => actions.toggle(index)}
          >
            {step.enabled ? <CircleCheck size={16} className="icon-check" /> : <Circle size={16} />}
          </button>
        ) : (
          <StatusIcon status={step.status} />
        )}
      </div>
      <div className="tw-cmd-content">
        <span className="tw-cmd-number">{`${index + 1}.`}</span>
        {step.editing && changeable ? (
          <StepEditor
            value={step.draft ?? step.text}
            onChange={(text) => actions.draft(index, text)}
            onStore={() => actions.storeEdit(index)}
            onCancel={() => actions.cancelEdit(index)}
          />
        ) : (
          <code className="tw-cmd-text">{step.text}</code>
        )}
        {step.description !== '' && <span className="tw-cmd-desc">{step.description}</span>}
      </div>
      <div className="tw-cmd-right">
        {step.duration !== null && <span className="tw-cmd-duration">{`${step.duration}s`}</span>}
        {changeable && (
          <>
            <button type="button" className="tw-icon-btn" title="Edit" onClick={() => actions.edit(index)}>
              <Pencil size={14} />
            </button>
            <button type="button" className="tw-icon-btn" title="Remove" onClick={() => actions.remove(index)}>
              <Trash2 size={14} />
            </button>
            <button
              type="button"
              className="tw-icon-btn run"
              title="Run individually"
              disabled={runBusy}
              onClick={() => actions.runStep(index)}
            >
              <Play size={14} />
            </button>
          </>
        )}
        {(step.status === 'completed' || step.status === 'failed') && (
          <button type="button" className="tw-icon-btn" title="Copy" onClick={() => actions.copy(step.text)}>
            <Copy size={14} />
          </button>
        )}
      </div>
    </div>
  );
}

function StatusIcon({ status }: { status: PlanStep['status'] }) {
  switch (status) {
    case 'completed':
      return <CircleCheck size={16} className="icon-success" />;
    case 'running':
      return <LoaderCircle size={16} className="animate-spin icon-running" />;
    case 'failed':
      return <CircleAlert size={16} className="icon-error" />;
    case 'skipped':
      return <Circle size={16} className="icon-skipped" />;
    default:
      return <Circle size={16} className="icon-pending" />;
  }
}

// A text area, so that a step of several lines keeps its line feeds. Enter stores,
// Shift+Enter adds a line, Escape keeps the old text even when a blur follows.
function StepEditor({
  value,
  onChange,
  onStore,
  onCancel,
}: {
  value: string;
  onChange(text: string): void;
  onStore(): void;
  onCancel(): void;
}) {
  const ref = useRef<HTMLTextAreaElement>(null);
  const finished = useRef(false);
  useEffect(() => {
    ref.current?.focus();
  }, []);
  const finish = (store: boolean) => {
    if (finished.current) return;
    finished.current = true;
    if (store) onStore();
    else onCancel();
  };
  return (
    <textarea
      ref={ref}
      className="tw-cmd-edit-input"
      value={value}
      rows={Math.max(1, value.split('\n').length)}
      spellCheck={false}
      onChange={(e) => onChange(e.target.value)}
      onKeyDown={(e) => {
        if (e.key === 'Enter' && !e.shiftKey) {
          e.preventDefault();
          finish(true);
        } else if (e.key === 'Escape') {
          e.preventDefault();
          finish(false);
        }
      }}
      onBlur={() => finish(true)}
    />
  );
}

export function ErrorCard({ failedCommand, exitCode, retryNum }: { failedCommand: string; exitCode: number; retryNum: number }) {
  return (
    <div className="tw-error-card">
      <CircleAlert size={16} className="icon-error" />
      <span>
        {`Command failed (exit code ${exitCode}): `}
        <code>{failedCommand}</code>
        {' '}
        {` — Asking AI for fix (attempt ${retryNum}/${MAX_FIXUP_ROUNDS})`}
      </span>
    </div>
  );
}

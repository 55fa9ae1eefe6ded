// Finding the command steps in an assistant reply, and the fenced blocks that replies and
// messages are split at.

export type StepStatus = 'pending' | 'running' | 'completed' | 'failed' | 'skipped';

export interface PlanStep {
  text: string;
  description: string;
  status: StepStatus;
  enabled: boolean;
  editing: boolean;
  exitCode: number | null;
  duration: string | null;
  // The edit field's text while `editing`, so that "Approve All" can store an open edit.
  draft?: string;
}

// Controls that are invisible in the card but act in the shell: a typed tab completes,
// Ctrl-A and DEL edit the line, bidirectional controls reorder what the card displays.
// Line ends become line feeds and a tab a blank; the others go.
const INVISIBLE_CONTROLS = /[\u0000-\u0009\u000B-\u001F\u007F\u061C\u200E\u200F\u202A-\u202E\u2066-\u2069]/g;

export function cleanCommandText(text: string): string {
  return text
    .replace(/\r\n?/g, '\n')
    .replace(/\t/g, ' ')
    .replace(INVISIBLE_CONTROLS, '');
}

export function newStep(text: string, description: string): PlanStep {
  return {
    text: cleanCommandText(text).trim(),
    description: description.trim(),
    status: 'pending',
    enabled: true,
    editing: false,
    exitCode: null,
    duration: null,
  };
}

// A numbered line "N. `command` - description"; the white space may span lines, the
// description ends with the line it starts on.
const PLAN_LINE = /(?<=^|[\r\n])[0-9]+\.\s+`([^`]+)`\s*[-\u2013\u2014]\s*(\S.*)/g;

export type ContentPart =
  | { kind: 'text'; text: string }
  | { kind: 'block'; tag: string; text: string };

// Fences pair in order: an opening fence is three backticks, an optional tag word and white
// space ending in a line feed; the next three backticks close it. A stray run of backticks
// that opens nothing stays part of the text around it.
const FENCED_BLOCK = /```([A-Za-z0-9_+#.-]*)\s*\n([\s\S]*?)```/g;

export function splitFencedBlocks(content: string): ContentPart[] {
  const parts: ContentPart[] = [];
  let last = 0;
  for (const m of content.matchAll(FENCED_BLOCK)) {
    if (m.index > last) parts.push({ kind: 'text', text: content.slice(last, m.index) });
    parts.push({ kind: 'block', tag: m[1]!, text: m[2]!.trim() });
    last = m.index + m[0].length;
  }
  if (last < content.length) parts.push({ kind: 'text', text: content.slice(last) });
  return parts;
}

// A block whose commands the shell runs: untagged, "bash" or "sh".
export function isShellBlock(tag: string): boolean {
  return tag === '' || tag === 'bash' || tag === 'sh';
}

export function parseCommandPlan(reply: string): PlanStep[] | null {
  const steps: PlanStep[] = [];
  for (const m of reply.matchAll(PLAN_LINE)) steps.push(newStep(m[1]!, m[2]!));
  if (steps.length > 0) return steps;
  for (const part of splitFencedBlocks(reply)) {
    if (part.kind !== 'block' || !isShellBlock(part.tag)) continue;
    const step = newStep(part.text, '');
    if (step.text !== '') steps.push(step);
  }
  return steps.length > 0 ? steps : null;
}

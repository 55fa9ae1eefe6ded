// What the smart terminal's timeline holds. Entries carry a stable id, so that a run, an
// edit or a reply reaches its own entry even after earlier entries were removed.
import type { PlanStep } from './commandPlan';

export type TimelineEntry =
  | { id: string; type: 'prompt'; text: string }
  | { id: string; type: 'plan'; commands: PlanStep[]; rawContent: string }
  | { id: string; type: 'ai_message'; content: string }
  | { id: string; type: 'error_recovery'; failedCommand: string; exitCode: number; retryNum: number };

type WithoutId<T> = T extends unknown ? Omit<T, 'id'> : never;
export type NewEntry = WithoutId<TimelineEntry>;

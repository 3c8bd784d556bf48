// The remote-access page's state, changed only by the named actions below.
//
// The status is asked for every few seconds and also answered by each
// command. A command's answer is the newest word on the settings; a status
// asked before it, or while it ran, may still describe the old ones, so it
// is dropped rather than shown over the command's answer.
import type { RemoteStatus } from '../records';
import { portRefusedText } from './remote-texts';

export interface RemotePageState {
  /** The last status shown; null until one has arrived. */
  status: RemoteStatus | null;
  /** The port field as typed. */
  port: string;
  /** A command runs: the controls wait for it. */
  busy: boolean;
  /** The last failure's text; "" when none. */
  note: string;
  /** The note came from asking for the status, so the next status that
   *  arrives clears it. */
  noteFromPoll: boolean;
  /** The question before a new certificate is open. */
  confirmingRenewal: boolean;
  /** The number of the newest status ask shown. */
  shownPoll: number;
  /** How many commands have started. */
  commands: number;
}

export type RemotePageAction =
  /** A status ask answered. `number` counts the asks; `commands` is how
   *  many commands had started when it was asked. */
  | { type: 'polled'; status: RemoteStatus; number: number; commands: number }
  | { type: 'poll-failed'; text: string; number: number; commands: number }
  /** The `commands`-th command started. */
  | { type: 'command-started'; commands: number }
  | { type: 'command-answered'; status: RemoteStatus }
  | { type: 'command-failed'; text: string }
  | { type: 'port-typed'; text: string }
  /** The typed port cannot be used: no command was sent. */
  | { type: 'port-refused' }
  | { type: 'renewal-asked' }
  | { type: 'renewal-closed' };

export const initialRemotePage: RemotePageState = {
  status: null,
  port: '',
  busy: false,
  note: '',
  noteFromPoll: false,
  confirmingRenewal: false,
  shownPoll: 0,
  commands: 0,
};

/** The status replaces the shown one; the port field takes the first
 *  status's port and is the user's from then on. */
function showStatus(state: RemotePageState, status: RemoteStatus): RemotePageState {
  const port = state.status === null && state.port === '' ? String(status.port) : state.port;
  return { ...state, status, port };
}

/** Whether a status ask still speaks for the current settings. */
function current(state: RemotePageState, number: number, commands: number): boolean {
  return !state.busy && commands === state.commands && number > state.shownPoll;
}

export function remotePageReducer(state: RemotePageState, action: RemotePageAction): RemotePageState {
  switch (action.type) {
    case 'polled': {
      if (!current(state, action.number, action.commands)) return state;
      const shown = { ...showStatus(state, action.status), shownPoll: action.number };
      return state.noteFromPoll ? { ...shown, note: '', noteFromPoll: false } : shown;
    }
    case 'poll-failed':
      if (!current(state, action.number, action.commands)) return state;
      return { ...state, shownPoll: action.number, note: action.text, noteFromPoll: true };
    case 'command-started':
      return { ...state, busy: true, commands: action.commands, note: '', noteFromPoll: false };
    case 'command-answered':
      return { ...showStatus(state, action.status), busy: false };
    case 'command-failed':
      return { ...state, busy: false, note: action.text, noteFromPoll: false };
    case 'port-typed':
      return { ...state, port: action.text };
    case 'port-refused':
      return { ...state, note: portRefusedText, noteFromPoll: false };
    case 'renewal-asked':
      return { ...state, confirmingRenewal: true };
    case 'renewal-closed':
      return { ...state, confirmingRenewal: false };
  }
}

// The main window's first calls as its page's code sends them: each one
// the script before it posted already is taken over instead of sent again.
import { sendEarly } from '../early-calls';
import { firstListArgs, startCommands } from './start-calls';

/** The first page of the first list, then what the main view loads at start. */
export function sendMainWindowCalls(): void {
  sendEarly('list_messages', firstListArgs());
  for (const name of startCommands) sendEarly(name);
}

// The shape of the mock program's answers: one handler per command, typed by
// the page's own table of commands, so that a handler of a name the program
// does not know, or one reading a key the page never sends, fails the type
// check.
import type { Args, CommandName, Result } from '../../src/commands';

export type Handler<K extends CommandName> = (args: Args<K>) => Result<K>;

/** Handlers of some of the commands. */
export type Handlers = { [K in CommandName]?: Handler<K> };

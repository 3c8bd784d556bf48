// The argument keys the program's commands read, taken from its C++ source:
// the rows of every `kCommands` table and the shell's `registry.add` calls,
// each with the keys its body reads (`arg<T>("key")`, `any_arg("key")`, `arg_in_range("key", …)`,
// `read_then_not_available<T…>(…, "key"…)`, `args.find("key")`), also
// through the helper functions of the same file that it calls.
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import type { Presence, Server } from '../src/commands';

export interface NativeCommand {
  name: string;
  /** A row of a command table, or one the shell registers itself. */
  server: Server;
  file: string;
  keys: Record<string, Presence>;
}

/** The text with its comments blanked out; strings and characters kept. */
export function withoutComments(code: string): string {
  let out = '';
  for (let i = 0; i < code.length; ) {
    const c = code[i]!;
    if (c === '"' || c === "'") {
      const end = literalEnd(code, i);
      out += code.slice(i, end);
      i = end;
    } else if (code.startsWith('//', i)) {
      while (i < code.length && code[i] !== '\n') i++;
    } else if (code.startsWith('/*', i)) {
      const end = code.indexOf('*/', i + 2);
      i = end < 0 ? code.length : end + 2;
    } else {
      out += c;
      i++;
    }
  }
  return out;
}

/** The index just past the string or character literal that starts at `at`. */
function literalEnd(code: string, at: number): number {
  const quote = code[at];
  let i = at + 1;
  while (i < code.length && code[i] !== quote) i += code[i] === '\\' ? 2 : 1;
  return i + 1;
}

/** The index of the bracket that closes the one at `open`. */
export function closing(code: string, open: number): number {
  const pairs: Record<string, string> = { '{': '}', '(': ')', '[': ']' };
  const stack: string[] = [];
  for (let i = open; i < code.length; i++) {
    const c = code[i]!;
    if (c === '"' || c === "'") {
      i = literalEnd(code, i) - 1;
    } else if (pairs[c]) {
      stack.push(pairs[c]!);
    } else if (c === stack[stack.length - 1]) {
      stack.pop();
      if (stack.length === 0) return i;
    }
  }
  throw new Error(`unbalanced ${code[open]} at ${open}`);
}

/** The parts of `text` between its top-level commas; with `angles`, also
 *  those inside template arguments count as nested (a list of kinds). */
function topLevelParts(text: string, angles = false): string[] {
  const open = angles ? '<({[' : '({[';
  const close = angles ? '>)}]' : ')}]';
  const parts: string[] = [];
  let depth = 0;
  let start = 0;
  for (let i = 0; i < text.length; i++) {
    const c = text[i]!;
    if (c === '"' || c === "'") i = literalEnd(text, i) - 1;
    else if (open.includes(c)) depth++;
    else if (close.includes(c)) depth--;
    else if (c === ',' && depth === 0) {
      parts.push(text.slice(start, i).trim());
      start = i + 1;
    }
  }
  parts.push(text.slice(start).trim());
  return parts.filter((p) => p !== '');
}

/** The bodies of the file's functions, by name (the file's own helpers
 *  have names of their own, so a name is enough). */
function functionBodies(code: string): Map<string, string> {
  const bodies = new Map<string, string>();
  for (const m of code.matchAll(/^(?:[\w:<>,*&]+[ \t]+)+(\w+)\(([^)]*)\)[^;{]*\{/gm)) {
    const open = m.index + m[0].length - 1;
    bodies.set(m[1]!, code.slice(open, closing(code, open) + 1));
  }
  return bodies;
}

/** Whether a kind, after the file's `using` aliases, is an optional one. */
function presenceOf(kind: string, aliases: Map<string, string>): Presence {
  const resolved = aliases.get(kind.trim()) ?? kind;
  return /\boptional\b/.test(resolved) ? 'optional' : 'required';
}

const templateArgs = String.raw`((?:[^<>]|<(?:[^<>]|<[^<>]*>)*>)*)`;

/** The keys a command's body reads, with those of the helpers it calls. */
function keysRead(body: string, bodies: Map<string, string>, aliases: Map<string, string>, seen = new Set<string>()): Record<string, Presence> {
  const keys: Record<string, Presence> = {};
  for (const m of body.matchAll(new RegExp(String.raw`\barg<${templateArgs}>\(\s*"(\w+)"\s*\)`, 'g'))) {
    keys[m[2]!] = presenceOf(m[1]!, aliases);
  }
  for (const m of body.matchAll(/\b(?:any_arg|args\.find)\(\s*"(\w+)"\s*\)/g)) keys[m[1]!] = 'required';
  // A whole number held to a range is always required.
  for (const m of body.matchAll(/\barg_in_range\(\s*"(\w+)"\s*,/g)) keys[m[1]!] = 'required';
  for (const m of body.matchAll(new RegExp(String.raw`\bread_then_not_available<${templateArgs}>\(`, 'g'))) {
    const open = m.index + m[0].length - 1;
    const names = topLevelParts(body.slice(open + 1, closing(body, open))).filter((p) => p.startsWith('"'));
    const kinds = topLevelParts(m[1]!, true);
    if (names.length !== kinds.length) throw new Error(`kinds and keys differ in ${m[0]}`);
    names.forEach((n, i) => (keys[JSON.parse(n) as string] = presenceOf(kinds[i]!, aliases)));
  }
  for (const m of body.matchAll(/(?<![\w:.>])(\w+)\s*\(/g)) {
    const helper = bodies.get(m[1]!);
    if (!helper || seen.has(m[1]!)) continue;
    seen.add(m[1]!);
    Object.assign(keys, keysRead(helper, bodies, aliases, seen));
  }
  return keys;
}

/** The body that handles a table row: the named function's, or the lambda. */
function handlerBody(handler: string, bodies: Map<string, string>): string {
  const name = handler.trim();
  if (!/^\w+$/.test(name)) return handler;
  const body = bodies.get(name);
  if (!body) throw new Error(`no body of ${name}`);
  return body;
}

/** The commands of one C++ file: the rows of its `kCommands` table, and
 *  the shell's commands it registers. */
export function commandsOfFile(file: string, source: string): NativeCommand[] {
  const code = withoutComments(source);
  const bodies = functionBodies(code);
  const aliases = new Map([...code.matchAll(/\busing\s+(\w+)\s*=\s*([^;]+);/g)].map((m) => [m[1]!, m[2]!]));
  const found: NativeCommand[] = [];
  const add = (server: Server, name: string, handler: string) => {
    const body = handlerBody(handler, bodies);
    found.push({ name, server, file, keys: keysRead(body, bodies, aliases, new Set([handler.trim()])) });
  };
  for (const m of code.matchAll(/\bkCommands\[\]\s*=\s*\{/g)) {
    const open = m.index + m[0].length - 1;
    const table = code.slice(open + 1, closing(code, open));
    for (const row of topLevelParts(table)) {
      const [name, run, handler] = topLevelParts(row.replace(/^\{|\}$/g, ''));
      if (!name || !run?.startsWith('Run::') || !handler) throw new Error(`unreadable row in ${file}: ${row}`);
      add('program', JSON.parse(name) as string, handler);
    }
  }
  // The remote viewer's rows: name, how it runs, and the handler of a JSON
  // answer or (after a nullptr) of an answer already in text form.
  for (const m of code.matchAll(/\bViewerCommand\{/g)) {
    const open = m.index + m[0].length - 1;
    const [name, run, ...handlers] = topLevelParts(code.slice(open + 1, closing(code, open)));
    const handler = handlers.find((h) => h.trim() !== 'nullptr');
    if (!name || !run?.startsWith('Run::') || !handler) throw new Error(`unreadable viewer row in ${file}`);
    add('viewer', JSON.parse(name) as string, handler);
  }
  for (const m of code.matchAll(/\bregistry\.add\(/g)) {
    const open = m.index + m[0].length - 1;
    const [name, ...handler] = topLevelParts(code.slice(open + 1, closing(code, open)));
    add('shell', JSON.parse(name!) as string, handler.join(','));
  }
  return found;
}

/** Every command found in the C++ files under `folder`. */
export function nativeCommands(folder: string): NativeCommand[] {
  const files = readdirSync(folder, { recursive: true, encoding: 'utf8' }).filter((f) => f.endsWith('.cpp'));
  const sources = files.map((f) => ({ f, source: readFileSync(join(folder, f), 'utf8') }));
  return sources.filter(({ source }) => /\bkCommands\[\]|\bregistry\.add\(|\bViewerCommand\{/.test(source)).flatMap(({ f, source }) => commandsOfFile(f, source));
}

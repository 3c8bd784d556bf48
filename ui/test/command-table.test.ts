// The page's table of commands against the program's: the same names both
// ways, those of the program's command table and those the shell serves
// for the calling window, and for every command the same argument keys,
// each required or optional alike. The keys come from the program's
// source; the names also from the program itself, when the build hands
// over the tool that prints them (TW_COMMAND_NAMES, set by ctest).
import { execFileSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import { type CommandName, commands, type Presence, type Server } from '../src/commands';
import { commandsOfFile, type NativeCommand, nativeCommands } from './native-table';

const native = nativeCommands(fileURLToPath(new URL('../../src', import.meta.url)));
const pageNames = Object.keys(commands) as CommandName[];
const sorted = (names: Iterable<string>) => [...names].sort();
const pageServed = (server: Server) => sorted(pageNames.filter((n) => commands[n].server === server));
const nativeServed = (server: Server) => sorted(native.filter((c) => c.server === server).map((c) => c.name));
const pageKeys = (name: CommandName): Record<string, Presence> =>
  Object.fromEntries(Object.entries(commands[name].args).map(([key, arg]) => [key, arg.presence]));

describe("the page's commands and the program's source", () => {
  it('name the same commands, each once', () => {
    expect(nativeServed('program')).toEqual(pageServed('program'));
    expect(nativeServed('shell')).toEqual(pageServed('shell'));
    for (const server of ['program', 'shell', 'viewer'] as const) {
      const names = native.filter((c) => c.server === server).map((c) => c.name);
      expect(new Set(names).size).toBe(names.length);
    }
  });

  it.each(pageNames)('%s takes the keys the program reads', (name) => {
    const found = native.find((c) => c.name === name && c.server === commands[name].server);
    expect(found?.keys).toEqual(pageKeys(name));
  });

  // The viewer serves its own commands and some of the program's under the
  // same names; the page reaches the rest through "rpc".
  it("declares the viewer's own commands as the viewer serves them", () => {
    expect(pageServed('viewer')).toEqual(nativeServed('viewer').filter((n) => !pageNames.includes(n as CommandName) || commands[n as CommandName].server === 'viewer'));
  });

  it.each(native.filter((c) => c.server === 'viewer' && Object.hasOwn(commands, c.name)))(
    'the viewer reads the keys of $name as the page sends them',
    ({ name, keys }) => {
      expect(keys).toEqual(pageKeys(name as CommandName));
    },
  );
});

describe.runIf(process.env.TW_COMMAND_NAMES)("the page's commands and the running program", () => {
  it('are the commands its table and its shell serve', () => {
    const candidates = sorted(new Set([...pageServed('shell'), ...nativeServed('shell'), 'window_unknown']));
    const served = JSON.parse(execFileSync(process.env.TW_COMMAND_NAMES!, candidates, { encoding: 'utf8' })) as Record<Server, string[]>;
    expect(sorted(served.program)).toEqual(pageServed('program'));
    expect(sorted(served.shell)).toEqual(pageServed('shell'));
    // A large program with sanitizers starts slowly on a busy machine.
  }, 120_000);
});

describe("reading the program's source", () => {
  // One of each way a command reads its arguments, and what must not count.
  const source = String.raw`
using MaybeId = std::optional<std::int64_t>;
using Text = std::string;

// c.arg<Text>("commented")
Text folder_name(Invocation& c) { return c.arg<Text>("name"); }

Result rename(Invocation& c) {
    const auto id = c.arg<std::int64_t>("folderId");
    const auto parent = c.arg<MaybeId>("parentId");
    const auto local = c.arg<std::optional<bool>>("local");
    service::rename(*c.state(), id, folder_name(c), parent, local, "notAKey");
    return null_result();
}

Result stash(Invocation& c) { return json_result(c.any_arg("value")); }

Result page(Invocation& c) { return json_result(c.arg_in_range("limit", 0, 100)); }

std::string title_argument(const nlohmann::json& args) {
    auto title = args.find("title");
    return title->get<std::string>();
}

constexpr Command kCommands[] = {
    {"rename_it", Run::task, rename},
    {"stash_it", Run::at_once, stash},
    {"page_it", Run::task, page},
    {"configure", Run::task,
     [](Invocation& c) -> Result { read_then_not_available<bool, std::uint16_t, MaybeId>(c, state, "on", "port", "since"); }},
};

void register_them(CommandRegistry& registry) {
    registry.add("set_title", window_command(core, [](const Window& w, const nlohmann::json& args) {
                     return w.set_title(title_argument(args));
                 }));
    registry.add("minimise", window_command(core, [](const Window& w, const auto&) { return w.minimise(); }));
}
`;

  it.each<[string, Server, Record<string, Presence>]>([
    ['rename_it', 'program', { folderId: 'required', name: 'required', parentId: 'optional', local: 'optional' }],
    ['stash_it', 'program', { value: 'required' }],
    ['page_it', 'program', { limit: 'required' }],
    ['configure', 'program', { on: 'required', port: 'required', since: 'optional' }],
    ['set_title', 'shell', { title: 'required' }],
    ['minimise', 'shell', {}],
  ])('finds %s and its keys', (name, server, keys) => {
    const found = commandsOfFile('fixture.cpp', source);
    expect(found.map((c) => c.name)).toEqual(['rename_it', 'stash_it', 'page_it', 'configure', 'set_title', 'minimise']);
    expect(found.find((c) => c.name === name)).toEqual<NativeCommand>({ name, server, file: 'fixture.cpp', keys });
  });
});

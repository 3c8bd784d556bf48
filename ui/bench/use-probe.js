// Measures the main window's page as a person uses it: start to a usable
// list, opening a message, searching, and a fixed-seed run of random user
// actions. Loaded as the first script of the page (before the page's own),
// in the client's page and in the static reference page alike; read through
// window.__use. Times are the page's own clock (ms); `epoch` turns one into
// Unix milliseconds, to compare with the launch of the process.
//
// "Painted" means: the condition held in an animation frame callback, so
// that frame draws it, and a task posted from that callback has run, which
// happens once the frame has been drawn and the page's thread is free again
// to handle input.
(() => {
  const use = { calls: [], reference: false, usable: null };
  window.__use = use;
  use.epoch = (t) => performance.timeOrigin + t;

  const paintedWhen = (condition, timeoutMs = 20000) =>
    new Promise((done, fail) => {
      const start = performance.now();
      const frame = () => {
        let held = false;
        try {
          held = condition();
        } catch {
          held = false;
        }
        if (held) {
          use.heldFrameAt = performance.now();
          const channel = new MessageChannel();
          channel.port1.onmessage = () => done(performance.now());
          channel.port2.postMessage(null);
          return;
        }
        if (performance.now() - start > timeoutMs) {
          fail(new Error('timed out'));
          return;
        }
        requestAnimationFrame(frame);
      };
      requestAnimationFrame(frame);
    });
  const sleep = (ms) => new Promise((done) => setTimeout(done, ms));
  use.paintedWhen = paintedWhen;

  // Every command the page sends, with the times it left and came back.
  const watchCommands = () => {
    const handler = window.webkit?.messageHandlers?.tw;
    if (!handler) return 'no handler';
    const owner = Object.getPrototypeOf(handler);
    const post = owner.postMessage;
    const watched = function (message) {
      let parsed = {};
      try {
        parsed = JSON.parse(String(message));
      } catch {
        parsed = {};
      }
      // The viewer's page sends a mail command inside "rpc": the call
      // counts as the command it carries, as the desktop's page sends it.
      if (parsed?.cmd === 'rpc' && typeof parsed.args?.cmd === 'string') parsed = parsed.args;
      const call = { cmd: parsed?.cmd, args: parsed?.args, sentAt: performance.now(), answeredAt: null, answer: null };
      use.calls.push(call);
      if (use.calls.length > 200) use.calls.splice(0, 100);
      // Only search answers are read again; the others would hold memory.
      const settle = (answer) => {
        call.answeredAt = performance.now();
        if (call.cmd === 'search_messages') call.answer = answer;
        for (const wait of answerWaits) wait(call);
      };
      return post.call(this, message).then(
        (answer) => {
          settle(answer);
          return answer;
        },
        (error) => {
          settle(null);
          throw error;
        },
      );
    };
    // The handler's own method lives on its prototype, which a page may change.
    try {
      owner.postMessage = watched;
    } catch {
      return 'not replaceable';
    }
    return window.webkit.messageHandlers.tw.postMessage === watched ? 'watching' : 'not replaced';
  };
  // Those waiting for an answer, each told of every answer as it comes.
  const answerWaits = new Set();
  use.watching = watchCommands();
  use.pending = () => use.calls.filter((c) => c.answeredAt === null).length;
  const firstCall = (cmd, since, match = () => true) =>
    use.calls.find((c) => c.cmd === cmd && c.sentAt >= since && match(c.args ?? {}, c));
  // The first call answered that fits, as soon as its answer comes: no
  // polling, which would take the page's thread while it handles the answer.
  const answered = (cmd, since, match, timeoutMs = 20000) =>
    new Promise((done, fail) => {
      const fits = (c) => c.cmd === cmd && c.sentAt >= since && c.answeredAt !== null && match(c.args ?? {}, c);
      const call = use.calls.find(fits);
      if (call) {
        done(call);
        return;
      }
      const wait = (c) => {
        if (!fits(c)) return;
        answerWaits.delete(wait);
        clearTimeout(timer);
        done(c);
      };
      const timer = setTimeout(() => {
        answerWaits.delete(wait);
        fail(new Error(`no answer to ${cmd}`));
      }, timeoutMs);
      answerWaits.add(wait);
    });

  // What the page did before its first rows, in ms from the page's start:
  // its files arriving, its own marks (performance.mark) and the commands
  // it sent first, each sent and answered.
  const startSteps = () => {
    const steps = {};
    const nav = performance.getEntriesByType('navigation')[0];
    if (nav) {
      steps['document parsed'] = nav.domInteractive;
      steps['DOMContentLoaded'] = nav.domContentLoadedEventStart;
    }
    for (const r of performance.getEntriesByType('resource')) {
      const name = r.name.split('/').pop();
      if (/\.(js|css)$/.test(name)) steps[`${name} arrived`] = r.responseEnd;
    }
    for (const m of performance.getEntriesByType('mark')) steps[m.name] = m.startTime;
    frames.slice(0, 4).forEach(([at, done], i) => {
      steps[`frame ${i}`] = at;
      steps[`frame ${i} drawn`] = done;
    });
    const seen = new Set();
    for (const c of use.calls.slice(0, 12)) {
      if (seen.has(c.cmd)) continue;
      seen.add(c.cmd);
      steps[`${c.cmd} sent`] = c.sentAt;
      steps[`${c.cmd} answered`] = c.answeredAt;
    }
    return steps;
  };

  // The page's first frames: when each animation frame began and when a task
  // posted from it ran (after that frame was drawn).
  const frames = [];
  const onFrame = () => {
    const at = performance.now();
    const channel = new MessageChannel();
    channel.port1.onmessage = () => frames.push([Math.round(at), Math.round(performance.now())]);
    channel.port2.postMessage(null);
    if (at < 4000) requestAnimationFrame(onFrame);
  };
  requestAnimationFrame(onFrame);
  use.frames = frames;

  // The page's thread while it starts: spans in which a task posted with
  // no delay waited over 12 ms to run (the thread was busy, with script,
  // style, layout or painting), until the start is usable.
  const busy = [];
  let lastTurn = performance.now();
  const turn = () => {
    const now = performance.now();
    if (now - lastTurn > 12) busy.push([Math.round(lastTurn), Math.round(now)]);
    lastTurn = now;
    if (!use.usable && now < 4000) setTimeout(turn, 0);
  };
  setTimeout(turn, 0);
  use.busy = busy;

  // Usable: the first message rows are in the document and painted.
  new MutationObserver((_, observer) => {
    if (!document.querySelector('.msg-row')) return;
    observer.disconnect();
    const rowsAt = performance.now();
    void paintedWhen(() => true).then((paintedAt) => {
      const request = firstCall('list_messages', 0);
      use.usable = {
        at: use.epoch(paintedAt),
        navigationMs: 0,
        requestMs: request ? request.sentAt : null,
        answerMs: request ? request.answeredAt : null,
        rowsMs: rowsAt,
        paintedMs: paintedAt,
        steps: startSteps(),
        busy: busy.slice(),
      };
    });
  }).observe(document, { childList: true, subtree: true });

  const list = () => document.querySelector('.list-scroll');
  const readerSubject = () => document.querySelector('.reader-subject')?.textContent ?? null;
  const visibleRows = () => {
    const box = list()?.getBoundingClientRect();
    if (!box) return [];
    return [...document.querySelectorAll('.msg-row')].filter((row) => {
      const r = row.getBoundingClientRect();
      return r.top >= box.top + 38 && r.bottom <= box.bottom;
    });
  };
  use.visibleRows = () => visibleRows().map((row) => Number(row.dataset.id));

  // Waits until no command is outstanding in two frames running, then for a
  // painted frame.
  const settle = async (timeoutMs = 10000) => {
    const start = performance.now();
    let quiet = 0;
    while (quiet < 2 && performance.now() - start < timeoutMs) {
      await new Promise((done) => requestAnimationFrame(done));
      quiet = use.pending() === 0 ? quiet + 1 : 0;
    }
    await paintedWhen(() => true);
  };
  use.settle = settle;

  const click = (element, init = {}) => {
    const r = element.getBoundingClientRect();
    const at = { clientX: r.left + Math.min(40, r.width / 2), clientY: r.top + r.height / 2 };
    for (const type of ['mousedown', 'mouseup', 'click'])
      element.dispatchEvent(new MouseEvent(type, { bubbles: true, cancelable: true, view: window, button: 0, ...at, ...init }));
  };
  const key = (target, name) => {
    for (const type of ['keydown', 'keyup'])
      target.dispatchEvent(new KeyboardEvent(type, { key: name, bubbles: true, cancelable: true }));
  };

  // A click on the row of message `id` (in the document) until the reader
  // shows it, its frame loaded and painted. Times from the click.
  use.open = async (id) => {
    const row = document.querySelector(`.msg-row[data-id="${id}"]`);
    if (!row) throw new Error(`no row ${id}`);
    const subject = row.querySelector('.cell.subject')?.textContent ?? '';
    // The frame's document loaded, or (a page that reuses the document) the
    // body of the one loaded before the click took new content.
    let loadedAt = null;
    const onLoad = (e) => {
      if (e.target?.classList?.contains('message-frame')) loadedAt ??= performance.now();
    };
    document.addEventListener('load', onLoad, true);
    const bodyBefore = document.querySelector('.message-frame')?.contentDocument?.body;
    const replaced = new MutationObserver(() => {
      loadedAt ??= performance.now();
    });
    if (bodyBefore) replaced.observe(bodyBefore, { childList: true });
    // When the reader's subject first reads the row's: the page has put the
    // message in the document.
    let shownAt = null;
    const shown = new MutationObserver(() => {
      if (readerSubject() === subject) {
        shownAt ??= performance.now();
        shown.disconnect();
      }
    });
    shown.observe(document, { childList: true, subtree: true, characterData: true });
    const clickedAt = performance.now();
    click(row.querySelector('.cell.subject') ?? row);
    try {
      const paintedAt = await paintedWhen(() => {
        if (loadedAt === null || readerSubject() !== subject) return false;
        const d = document.querySelector('.message-frame')?.contentDocument;
        return !!d?.body && d.readyState === 'complete' && d.fonts.status === 'loaded';
      });
      const fetch = firstCall('get_message', clickedAt, (args) => args.id === id);
      const frame = document.querySelector('.message-frame');
      return {
        frameSteps: frameSteps(frame, clickedAt),
        id,
        ms: paintedAt - clickedAt,
        requestMs: fetch ? fetch.sentAt - clickedAt : null,
        answerMs: fetch?.answeredAt != null ? fetch.answeredAt - clickedAt : null,
        shownMs: shownAt === null ? null : shownAt - clickedAt,
        loadedMs: loadedAt - clickedAt,
        htmlBytes: shownDocument(frame).length,
      };
    } finally {
      shown.disconnect();
      replaced.disconnect();
      document.removeEventListener('load', onLoad, true);
    }
  };
  // The frame document's own steps (its navigation and the files it
  // loaded), in ms from the click, the page's clock.
  const frameSteps = (frame, clickedAt) => {
    const win = frame?.contentWindow;
    if (!win) return null;
    const shift = win.performance.timeOrigin - performance.timeOrigin - clickedAt;
    if (shift < 0) return { 'frame document reused': 0 };
    const steps = { 'frame document began': shift };
    const nav = win.performance.getEntriesByType('navigation')[0];
    if (nav) {
      steps['frame response'] = shift + nav.responseEnd;
      steps['frame parsed'] = shift + nav.domInteractive;
      steps['frame load event'] = shift + nav.loadEventStart;
    }
    for (const r of win.performance.getEntriesByType('resource')) {
      const name = r.name.split('/').pop();
      steps[`${name} asked`] = shift + r.startTime;
      steps[`${name} arrived`] = shift + r.responseEnd;
    }
    return steps;
  };
  // The document the frame shows, as text.
  const shownDocument = (frame) => {
    const root = frame?.contentDocument?.documentElement;
    return root ? `<!doctype html>${root.outerHTML}` : '';
  };
  use.frameDocument = () => {
    const frame = document.querySelector('.message-frame');
    return frame ? { subject: readerSubject(), doc: shownDocument(frame) } : null;
  };

  // Scrolls the list so that its row at `index` is at the top and waits for
  // the pages it asks for.
  use.scrollTo = async (index) => {
    list().scrollTop = index * 38;
    list().dispatchEvent(new Event('scroll'));
    await settle();
  };

  // A search answer's total and time, read from its end: the rows before
  // them are the page's to read, and reading them here too, between the
  // answer and its painting, would be counted as the page's time.
  const searchFigures = (answer) => {
    const at = answer.lastIndexOf('"total":');
    if (at >= 0) {
      try {
        const tail = JSON.parse(`{${answer.slice(at, -1)}`);
        if (Number.isInteger(tail.total) && Number.isInteger(tail.micros)) return tail;
      } catch {
        // Another order of keys: read it whole.
      }
    }
    return JSON.parse(answer).ok;
  };
  // The head text the page shows for a search answer.
  const searchHead = (answer) => {
    const page = searchFigures(answer);
    const count = `${page.total.toLocaleString()} result${page.total === 1 ? '' : 's'}`;
    const time = page.micros < 1000 ? 'under 1 ms' : `${Math.round(page.micros / 1000).toLocaleString()} ms`;
    return `${count} · ${time}`;
  };
  const headText = () => document.querySelector('.list-head')?.textContent ?? '';

  const searchBox = () => document.querySelector('.search-box input');
  const typeText = async (text, gapMs) => {
    const box = searchBox();
    box.focus();
    let lastKeyAt = 0;
    use.firstKeyAt = performance.now();
    for (let i = 0; i < text.length; ++i) {
      if (i > 0) await sleep(gapMs);
      box.dispatchEvent(new KeyboardEvent('keydown', { key: text[i], bubbles: true, cancelable: true }));
      box.value = text.slice(0, i + 1);
      lastKeyAt = performance.now();
      box.dispatchEvent(new InputEvent('input', { bubbles: true, data: text[i], inputType: 'insertText' }));
      box.dispatchEvent(new KeyboardEvent('keyup', { key: text[i], bubbles: true, cancelable: true }));
    }
    return lastKeyAt;
  };
  // Types `text` into the search box, a key every `gapMs`, until its results
  // are painted. Times from the last key.
  use.search = async (text, gapMs) => {
    // Every text the list's head took, with its time: when the results were
    // first in the document, before they were painted.
    const heads = [];
    const headWatch = new MutationObserver(() => heads.push([performance.now(), headText()]));
    headWatch.observe(document, { childList: true, subtree: true, characterData: true });
    try {
      return await searchTimed(text, gapMs, heads);
    } finally {
      headWatch.disconnect();
    }
  };
  const searchTimed = async (text, gapMs, heads) => {
    const lastKeyAt = await typeText(text, gapMs);
    if (use.reference) {
      const paintedAt = await paintedWhen(() => headText() === `ref:${text}`);
      return { ms: paintedAt - lastKeyAt, frameMs: use.heldFrameAt - lastKeyAt };
    }
    // The same text may be sent twice (a refresh while it ran); the program
    // then stops the first, which answers an error: the results are the
    // answer that holds a page.
    const withPage = (c) => c.answer !== null && c.answer.startsWith('{"ok":');
    const call = await answered('search_messages', lastKeyAt - gapMs, (args, c) => args.query === text && withPage(c));
    const head = searchHead(call.answer);
    const paintedAt = await paintedWhen(() => headText().includes(head));
    const shownAt = heads.find(([at, h]) => at >= call.answeredAt && h.includes(head))?.[0] ?? null;
    const page = JSON.parse(call.answer).ok;
    // Every search the typing sent, oldest first: when each left and came
    // back (from the first key), and the time the store took for it.
    const firstKeyAt = use.firstKeyAt;
    const sent = use.calls
      .filter((c) => c.cmd === 'search_messages' && c.sentAt >= firstKeyAt)
      .map((c) => ({
        query: c.args?.query,
        sentMs: Math.round(c.sentAt - firstKeyAt),
        answeredMs: c.answeredAt === null ? null : Math.round(c.answeredAt - firstKeyAt),
        storeMs: c.answer ? Math.round(JSON.parse(c.answer).ok?.micros / 1000) : null,
      }));
    return {
      sent,
      ms: paintedAt - lastKeyAt,
      requestMs: call.sentAt - lastKeyAt,
      answerMs: call.answeredAt - lastKeyAt,
      shownMs: shownAt === null ? null : shownAt - lastKeyAt,
      frameMs: use.heldFrameAt - lastKeyAt,
      lastKeyAt: use.epoch(lastKeyAt),
      total: page.total,
      rows: page.rows.length,
      micros: page.micros,
    };
  };
  // Clears the search as its button does and waits for the list.
  use.clearSearch = async () => {
    const clear = document.querySelector('button[title="Clear search (Esc)"]');
    if (clear) click(clear);
    searchBox()?.blur();
    await settle();
  };

  // A run of `count` random user actions drawn from `seed`, each awaited
  // until the page has settled; answers how often each kind ran.
  const random = (seed) => () => {
    seed = (seed + 0x6d2b79f5) | 0;
    let t = Math.imul(seed ^ (seed >>> 15), 1 | seed);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  use.randomActions = async (count, seed, queries) => {
    const next = random(seed);
    const pick = (items) => items[Math.floor(next() * items.length)];
    const ran = {};
    const actions = {
      open: async () => {
        const rows = visibleRows().filter((r) => !r.classList.contains('selected'));
        if (rows.length) click(pick(rows).querySelector('.cell.subject') ?? rows[0]);
      },
      scroll: async () => {
        const el = list();
        if (el) el.scrollTop = Math.floor(next() * Math.max(0, el.scrollHeight - el.clientHeight));
      },
      folder: async () => {
        const items = [...document.querySelectorAll('.sidebar .side-item')].filter(
          (b) => !b.disabled && !b.classList.contains('faint') && b.textContent !== 'Settings',
        );
        if (items.length) click(pick(items));
      },
      search: async () => {
        await typeText(pick(queries), 100);
      },
      clearSearch: async () => {
        const clear = document.querySelector('button[title="Clear search (Esc)"]');
        if (clear) click(clear);
      },
      sort: async () => {
        const headers = [...document.querySelectorAll('.list-header .hcell')].filter((h) => h.title?.startsWith('Sort by'));
        if (headers.length) click(pick(headers));
      },
      settings: async () => {
        const item = [...document.querySelectorAll('.sidebar .side-item')].find((b) => b.textContent === 'Settings');
        if (!item) return;
        click(item);
        await settle();
        key(document.activeElement ?? document.body, 'Escape');
      },
      flag: async () => {
        const star = document.querySelector('.reader-actions button[title$="star"]');
        if (star) click(star);
      },
      nextMessage: async () => {
        key(document.body, 'ArrowDown');
      },
    };
    const weights = [
      ['open', 30], ['scroll', 20], ['folder', 10], ['search', 9], ['clearSearch', 8],
      ['sort', 7], ['settings', 5], ['flag', 7], ['nextMessage', 4],
    ];
    const sum = weights.reduce((s, [, w]) => s + w, 0);
    for (let i = 0; i < count; ++i) {
      let r = next() * sum;
      const [name] = weights.find(([, w]) => (r -= w) < 0) ?? weights[0];
      ran[name] = (ran[name] ?? 0) + 1;
      await actions[name]();
      await settle();
    }
    return ran;
  };
})();

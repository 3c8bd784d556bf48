// Measures the message list from inside the page, the same way in Chromium
// and in WebKitGTK. Injected before the page's own script; read through
// window.__probe.
//
// - firstRows: ms from the page's first list_messages request to the first
//   frame painted after the first rows were drawn (the list holds up to 200
//   rows then; only the visible ones are drawn), and of that the page's own
//   part, from the answer's arrival. When the request cannot be seen, from
//   the start of navigation (then `from` says so).
// - scroll(rows, perFrame): scrolls the list by `perFrame` rows in every
//   animation frame until `rows` rows have passed, and answers the intervals
//   between frames and each frame's work: from the scroll event's handling
//   (or the frame callback) to the moment after that frame was painted.
(() => {
  const probe = { requestAt: null, answerAt: null, rowsAt: null, paintedAt: null };
  window.__probe = probe;

  // After the next paint: a message posted from an animation frame callback
  // runs once that frame has been drawn.
  const afterPaint = () =>
    new Promise((done) =>
      requestAnimationFrame(() => {
        const channel = new MessageChannel();
        channel.port1.onmessage = () => done(performance.now());
        channel.port2.postMessage(null);
      }),
    );

  function watchRequests() {
    const handler = window.webkit?.messageHandlers?.tw;
    if (!handler) return false;
    try {
      const post = handler.postMessage.bind(handler);
      handler.postMessage = (message) => {
        if (probe.requestAt !== null || !String(message).includes('"cmd":"list_messages"')) return post(message);
        probe.requestAt = performance.now();
        return post(message).then((answer) => {
          probe.answerAt = performance.now();
          return answer;
        });
      };
      return true;
    } catch {
      return false;
    }
  }
  probe.watching = watchRequests();

  new MutationObserver((_, observer) => {
    if (!document.querySelector('.msg-row')) return;
    observer.disconnect();
    probe.rowsAt = performance.now();
    void afterPaint().then((t) => {
      probe.paintedAt = t;
    });
  }).observe(document, { childList: true, subtree: true });

  probe.firstRows = () => ({
    from: probe.requestAt !== null ? 'request' : 'navigation start',
    ms: probe.paintedAt - (probe.requestAt ?? 0),
    pageMs: probe.answerAt === null ? null : probe.paintedAt - probe.answerAt,
  });

  probe.scroll = (rows, perFrame) =>
    new Promise((done) => {
      const list = document.querySelector('.list-scroll');
      const start = list.scrollTop;
      const intervals = [];
      const work = [];
      let scrolledAt = null;
      const onScroll = () => {
        scrolledAt ??= performance.now();
      };
      window.addEventListener('scroll', onScroll, true);
      let last = null;
      const frame = (t) => {
        const began = scrolledAt ?? performance.now();
        scrolledAt = null;
        if (last !== null) intervals.push(t - last);
        last = t;
        const channel = new MessageChannel();
        channel.port1.onmessage = () => work.push(performance.now() - began);
        channel.port2.postMessage(null);
        if (list.scrollTop - start >= rows * 38) {
          window.removeEventListener('scroll', onScroll, true);
          setTimeout(() => done({ intervals, work, held: document.querySelector('.list-body').offsetHeight / 38 }), 50);
          return;
        }
        list.scrollTop += perFrame * 38;
        requestAnimationFrame(frame);
      };
      requestAnimationFrame(frame);
    });

  probe.summary = (values) => {
    const sorted = [...values].sort((a, b) => a - b);
    const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
    return { frames: sorted.length, median: at(0.5), p95: at(0.95), max: sorted.at(-1) };
  };
})();

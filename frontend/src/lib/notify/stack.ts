// The rules of the notification stack, free of React: three entries on screen at most,
// a waiting queue behind them, merging and replacement, and one dismissal timer per
// entry that starts only when the entry reaches the screen.

export type NoticeType = 'info' | 'success' | 'error' | 'warning' | 'loading';

export interface NoticeButton {
  label: string;
  handler: () => unknown;
}

export interface NoticeOptions {
  id?: string;
  /** Display time in milliseconds. */
  duration?: number;
  action?: NoticeButton;
  cancel?: NoticeButton;
  /** The action cannot be undone: the keyboard starts on the cancel button. */
  destructive?: boolean;
}

export interface Notice<Content = unknown> {
  id: string;
  type: NoticeType;
  message: string;
  duration: number;
  action?: NoticeButton;
  cancel?: NoticeButton;
  destructive?: boolean;
  /** Set for custom content, which replaces type and message on screen. */
  content?: Content;
}

export interface Timers {
  set(run: () => void, ms: number): unknown;
  clear(handle: unknown): void;
}

export const MAX_SHOWN = 3;
export const SHORT_DURATION = 4_000;
// Loading entries and small forms stay until their owner dismisses them; the long
// time only cleans up after an owner that never does.
export const LONG_DURATION = 100_000;

const browserTimers: Timers = {
  set: (run, ms) => setTimeout(run, ms),
  clear: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
};

/** A confirmation or a small form: something that acts when answered, not a message. */
export function asksSomething(notice: Notice<unknown>): boolean {
  return notice.action !== undefined || notice.content !== undefined;
}

/** Seven base-36 characters. */
export function randomId(random: () => number = Math.random): string {
  let id = '';
  while (id.length < 7) id += Math.floor(random() * 36).toString(36);
  return id;
}

interface Entry<Content> {
  notice: Notice<Content>;
  timer?: unknown;
}

export class NotificationStack<Content = unknown> {
  private shown: Entry<Content>[] = [];
  private queue: Entry<Content>[] = [];
  private snapshot: readonly Notice<Content>[] = [];
  /** Entries whose action or cancel has been pressed: a second press finds them answered. */
  private answered = new Set<string>();
  private listeners = new Set<() => void>();

  constructor(
    private readonly timers: Timers = browserTimers,
    private readonly newId: () => string = () => randomId(),
  ) {}

  /** The entries on screen, oldest first; a new array after every change. */
  visible = (): readonly Notice<Content>[] => this.snapshot;

  /** The entries waiting for a place on screen, oldest first. */
  waiting(): readonly Notice<Content>[] {
    return this.queue.map((entry) => entry.notice);
  }

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  show(type: NoticeType, message: string, options: NoticeOptions = {}): string {
    const same = this.shown.find(
      (entry) => entry.notice.content === undefined && entry.notice.type === type && entry.notice.message === message,
    );
    if (same) return same.notice.id;
    const duration = options.duration ?? (type === 'loading' ? LONG_DURATION : SHORT_DURATION);
    const notice: Notice<Content> = {
      id: options.id ?? this.newId(),
      type,
      message,
      duration,
      action: options.action,
      cancel: options.cancel,
      destructive: options.destructive,
    };
    this.place(notice);
    return notice.id;
  }

  info = (message: string, options?: NoticeOptions) => this.show('info', message, options);
  success = (message: string, options?: NoticeOptions) => this.show('success', message, options);
  error = (message: string, options?: NoticeOptions) => this.show('error', message, options);
  warning = (message: string, options?: NoticeOptions) => this.show('warning', message, options);
  loading = (message: string, options?: NoticeOptions) => this.show('loading', message, options);

  /** Shows content that the caller builds around the new entry's id. Never merged. */
  custom(build: (id: string) => Content, options: { duration?: number } = {}): string {
    const id = this.newId();
    this.place({ id, type: 'info', message: '', duration: options.duration ?? LONG_DURATION, content: build(id) });
    return id;
  }

  /** Removes every entry with this id, on screen or waiting. */
  dismiss = (id: string): void => {
    for (const entry of this.shown) if (entry.notice.id === id) this.timers.clear(entry.timer);
    this.shown = this.shown.filter((entry) => entry.notice.id !== id);
    this.queue = this.queue.filter((entry) => entry.notice.id !== id);
    this.promote();
    this.changed();
  };

  /** The action button: run the handler to its end, then leave. */
  async runAction(id: string): Promise<void> {
    if (this.answered.has(id)) return;
    const notice = this.shown.find((entry) => entry.notice.id === id)?.notice;
    if (!notice) return;
    this.answered.add(id);
    try {
      await notice.action?.handler();
    } catch (err) {
      console.error('notification action failed:', err);
    } finally {
      this.answered.delete(id);
      this.dismiss(id);
    }
  }

  /** The cancel button: run its handler, if any, and leave. Too late once the action runs. */
  runCancel(id: string): void {
    if (this.answered.has(id)) return;
    const notice = this.shown.find((entry) => entry.notice.id === id)?.notice;
    if (!notice) return;
    try {
      notice.cancel?.handler();
    } catch (err) {
      console.error('notification cancel failed:', err);
    } finally {
      this.dismiss(id);
    }
  }

  private place(notice: Notice<Content>): void {
    const onScreen = this.shown.findIndex((entry) => entry.notice.id === notice.id);
    const waitingAt = this.queue.findIndex((entry) => entry.notice.id === notice.id);
    if (onScreen >= 0) {
      // The replacement is shown from now on, so its own time starts now.
      this.timers.clear(this.shown[onScreen].timer);
      this.shown[onScreen] = this.display(notice);
    } else if (waitingAt >= 0) {
      this.queue[waitingAt] = { notice };
    } else {
      this.queue.push({ notice });
    }
    this.promote();
    this.changed();
  }

  private promote(): void {
    while (this.shown.length < MAX_SHOWN && this.queue.length > 0) {
      this.shown.push(this.display(this.queue.shift()!.notice));
    }
  }

  private display(notice: Notice<Content>): Entry<Content> {
    const entry: Entry<Content> = { notice };
    entry.timer = this.timers.set(() => {
      if (this.shown.includes(entry)) this.dismiss(notice.id);
    }, notice.duration);
    return entry;
  }

  private changed(): void {
    this.snapshot = this.shown.map((entry) => entry.notice);
    for (const listener of [...this.listeners]) listener();
  }
}

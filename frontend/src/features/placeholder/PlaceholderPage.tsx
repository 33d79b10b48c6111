/** Holds the place of a page that is not built yet: its title and nothing else. */
export function PlaceholderPage({ title }: { title: string }) {
  return <h1 className="text-2xl font-extrabold text-slate-800 dark:text-white">{title}</h1>;
}

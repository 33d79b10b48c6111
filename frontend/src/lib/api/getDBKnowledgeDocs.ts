import { call } from '../bridge';

/** One knowledge document as GetDBKnowledgeDocs sends it. */
export interface DBKnowledgeDoc {
  id: string;
  school_id: string;
  title: string;
  source_type: string;
  original_filename: string;
  file_url: string;
  markdown_content: string;
  created_by: string;
  created_by_name: string;
  /** e.g. 2024-03-05T14:07:09Z */
  created_at: string;
}

/** Newest first; null when there are none. */
export const getDBKnowledgeDocs = () => call<DBKnowledgeDoc[] | null>('GetDBKnowledgeDocs');

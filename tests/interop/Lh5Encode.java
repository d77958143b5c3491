// Encodes files as raw lh5 streams with the jlha library (Debian's libjlha-java), whose command-line
// front end would store incompressible data as lh0 instead. Usage: Lh5Encode IN OUT [IN OUT ...]
import java.io.*;
import jp.gr.java_conf.dangan.util.lha.CompressMethod;
import jp.gr.java_conf.dangan.util.lha.LhaProperty;

public class Lh5Encode {
    public static void main(String[] args) throws Exception {
        for (int i = 0; i + 1 < args.length; i += 2) {
            try (InputStream in = new BufferedInputStream(new FileInputStream(args[i]));
                 OutputStream file = new BufferedOutputStream(new FileOutputStream(args[i + 1]))) {
                OutputStream out = CompressMethod.connectEncoder(file, CompressMethod.LH5, LhaProperty.getProperties());
                byte[] buffer = new byte[65536];
                int n;
                while ((n = in.read(buffer)) > 0) out.write(buffer, 0, n);
                out.close();
            }
        }
    }
}
